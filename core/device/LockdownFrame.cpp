#include "device/LockdownFrame.h"

#include <stdexcept>

namespace transport {

std::string encodeLockdownFrame(std::string_view document)
{
    const auto length = static_cast<std::uint32_t>(document.size());
    std::string frame;
    frame.reserve(4 + document.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        frame.push_back(static_cast<char>((length >> shift) & 0xFF));
    frame.append(document);
    return frame;
}

std::uint32_t readBigEndian32(std::string_view bytes)
{
    const auto byte = [&](std::size_t index) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[index])); };
    return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

std::size_t checkLockdownLength(std::string_view lengthBytes)
{
    const std::uint32_t length = readBigEndian32(lengthBytes);
    if (length == 0 || length > MaxLockdownMessage)
        throw std::runtime_error("invalid lockdownd plist length");
    return length;
}

} // namespace transport
