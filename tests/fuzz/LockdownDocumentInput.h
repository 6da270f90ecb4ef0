#pragma once
// A fuzz input read as one lockdown frame: the document after a 4-byte length prefix that passes
// the frame check and that the input holds in full; nothing for any other input, which the frame
// check refuses before a document is read.
#include "device/LockdownFrame.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string_view>

inline std::optional<std::string_view> lockdownDocument(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (bytes.size() < 4)
        return std::nullopt;
    try {
        const std::size_t length = transport::checkLockdownLength(bytes.substr(0, 4));
        if (length > bytes.size() - 4)
            return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return bytes.substr(4);
}
