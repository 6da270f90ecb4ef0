#pragma once
// The machine's default audio input as a tool that records it by name needs it: the sound
// server's default source, and whether that source only monitors an output (then it records
// what the machine plays, not a microphone).
#include <chrono>
#include <optional>
#include <string>

namespace platform::audio {

struct InputSource {
    std::string name;        // what a recording tool opens
    std::string description; // the human-readable name
    bool monitor = false;    // the monitor of an output, not a capture device
};

// The default source, or nothing when no sound server answers within `timeout` or it has no
// default source.
std::optional<InputSource> defaultInput(std::chrono::milliseconds timeout);

} // namespace platform::audio
