#pragma once
// Lockdown's length-prefixed property lists as the simulated phone's services read them from the
// bytes a host has sent so far.
#include "device/LockdownFrame.h"
#include "device/PropertyList.h"

#include <optional>
#include <string>

namespace tavrin::sim {

enum class FrameRead {
    Complete, // `message` holds the next request, its bytes are gone from `pending`
    Partial,  // more bytes are needed
    Broken,   // a length of 0 or beyond the limit, or no property list: the phone closes
};

inline FrameRead takePlistFrame(std::string& pending, plist::Value& message)
{
    if (pending.size() < 4)
        return FrameRead::Partial;
    const std::uint32_t length = transport::readBigEndian32(pending);
    if (length == 0 || length > transport::MaxLockdownMessage)
        return FrameRead::Broken;
    if (pending.size() < 4 + length)
        return FrameRead::Partial;
    try {
        message = plist::parseAny(std::string_view(pending).substr(4, length));
    } catch (const std::exception&) {
        return FrameRead::Broken;
    }
    pending.erase(0, 4 + length);
    return FrameRead::Complete;
}

} // namespace tavrin::sim
