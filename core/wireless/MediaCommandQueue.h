#pragma once
// Media commands relayed by the wireless host, waiting for the local player. Not locked: the
// hub guards it with its clients mutex.
#include <cstdint>
#include <deque>
#include <string>

namespace capture {

enum class MediaCommandType : std::uint32_t {
    None = 0,
    Play = 1,
    Stop = 2,
    Pause = 3,
    Resume = 4,
    Seek = 5,
    Volume = 6,
};

struct MediaCommand {
    std::uint64_t id = 0;
    std::uint32_t type = 0; // a MediaCommandType
    std::uint32_t mute = 0; // bit 0: a mute state is given; bit 1: muted (0, 1 or 3)
    std::u16string url;     // play only
    double duration = 0.0;
    double position = 0.0;
    double volume = 0.0;
};

class MediaCommandQueue {
public:
    static constexpr std::size_t kCapacity = 64;

    // False (nothing queued) for id 0 or an id not above the newest accepted one. A volume
    // command replaces the volume commands queued since the newest play or stop, keeping a mute
    // state that only they carried.
    bool push(MediaCommand command);
    // Takes the id as the newest accepted one without queueing a command: false when stale.
    bool acceptWithoutQueueing(std::uint64_t id);
    // The oldest command, or an all-zero one.
    MediaCommand take();
    void clear();

    std::uint64_t lastAcceptedId() const { return lastAcceptedId_; }
    std::size_t size() const { return commands_.size(); }

private:
    void foldVolumeCommands(MediaCommand& command);
    void makeRoom();

    std::deque<MediaCommand> commands_;
    std::uint64_t lastAcceptedId_ = 0;
};

} // namespace capture
