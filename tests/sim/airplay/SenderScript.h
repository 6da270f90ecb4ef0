#pragma once
// The scripted AirPlay senders the stand-in receiver library plays. A scenario file holds one
// block per sender; each block's steps run in order on that sender's own thread:
//
//   sender <device id> <name...>            begins a sender's block
//   connected | disconnected
//   log <level> <text...>                   "\t" in the text stands for a tab
//   video <file> <width> <height> <pad> <fps>
//                                           every I420 picture of the file, at fps; rows are
//                                           widened by pad bytes (U and V rows by pad/2)
//   videoloop <file> <width> <height> <pad> <fps> <frames>
//                                           <frames> pictures, cycling through the file; the
//                                           first 8 bytes of each Y plane carry the monotonic
//                                           clock in nanoseconds at the callback (a latency stamp)
//   stream <file> <width> <height> <fps> <until file>
//                                           as videoloop, without padding, until the file exists
//                                           (at most 120 s)
//   audio <file> <rate> <channels> <chunk ms>
//                                           16-bit PCM from the file in chunks, in real time
//   volume <dB>
//   media <volume> <position> <url|->       "-" passes no URL
//   poll <count> <interval ms> <file>       asks where playback stands; appends
//                                           "duration position rate" lines to the file
//   await <file> <limit ms>                 waits until the file exists (or the limit passes)
//   sleep <ms>
//   listen <port>                           accepts TCP connections on the port and holds them
//                                           until the server stops, as the AirPlay port does
//   exit <code>                             ends the whole host process at once with the code,
//                                           as a crashing receiver library would
//
// Blank lines and lines starting with "#" are skipped.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace airplay_standin {

struct SenderStep {
    std::string verb;
    std::vector<std::string> words; // the step's arguments; the last one keeps any spaces
};

struct SenderScript {
    std::string deviceId;
    std::string name;
    std::vector<SenderStep> steps;
};

// The senders of a scenario file, or nothing (with `error` set) when it cannot be read.
std::optional<std::vector<SenderScript>> readScenario(const std::filesystem::path& file, std::string& error);

} // namespace airplay_standin
