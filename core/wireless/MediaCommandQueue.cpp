/*
 * Admits commands by strictly rising id, merges volume changes and keeps the rest in arrival order
 * for take(). push() checks the id, folds queued volume commands into a new one and then makes
 * room, in that order, so a fold can free the slot that the new command needs.
 */
#include "wireless/MediaCommandQueue.h"

#include <algorithm>

namespace capture {
namespace {

bool isType(const MediaCommand& command, MediaCommandType type)
{
    return command.type == static_cast<std::uint32_t>(type);
}

bool isTransient(const MediaCommand& command)
{
    return isType(command, MediaCommandType::Pause) || isType(command, MediaCommandType::Resume)
        || isType(command, MediaCommandType::Seek) || isType(command, MediaCommandType::Volume);
}

} // namespace

bool MediaCommandQueue::push(MediaCommand command)
{
    if (command.id == 0 || command.id <= lastAcceptedId_)
        return false;
    lastAcceptedId_ = command.id;
    if (isType(command, MediaCommandType::Volume))
        foldVolumeCommands(command);
    makeRoom();
    commands_.push_back(std::move(command));
    return true;
}

bool MediaCommandQueue::acceptWithoutQueueing(std::uint64_t id)
{
    if (id == 0 || id <= lastAcceptedId_)
        return false;
    lastAcceptedId_ = id;
    return true;
}

void MediaCommandQueue::foldVolumeCommands(MediaCommand& command)
{
    const auto newestPlayOrStop = std::find_if(commands_.rbegin(), commands_.rend(), [](const MediaCommand& queued) {
        return isType(queued, MediaCommandType::Play) || isType(queued, MediaCommandType::Stop);
    });
    // base() points just past the play or stop found, or at the front of the queue when there is
    // none.
    const auto firstCandidate = newestPlayOrStop.base();
    for (auto it = firstCandidate; it != commands_.end();) {
        if (!isType(*it, MediaCommandType::Volume)) {
            ++it;
            continue;
        }
        // A queued mute of 3 and a new one of 0 give 3; a new 1 (given, not muted) stays 1.
        if ((command.mute & 1u) == 0 && (it->mute & 1u) != 0)
            command.mute |= it->mute & 3u;
        it = commands_.erase(it);
    }
}

void MediaCommandQueue::makeRoom()
{
    if (commands_.size() < kCapacity)
        return;
    // The front, perhaps a play or stop, goes only when no transient command is queued.
    const auto transient = std::find_if(commands_.begin(), commands_.end(), isTransient);
    commands_.erase(transient != commands_.end() ? transient : commands_.begin());
}

MediaCommand MediaCommandQueue::take()
{
    if (commands_.empty())
        return {};
    MediaCommand command = std::move(commands_.front());
    commands_.pop_front();
    return command;
}

void MediaCommandQueue::clear()
{
    commands_.clear();
    // Ids may start again from 1 after this.
    lastAcceptedId_ = 0;
}

} // namespace capture
