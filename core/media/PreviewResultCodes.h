#pragma once
// Result words of the preview's graphics calls, in the numbering its log lines and the switch
// rules are written in, so a log reads the same whatever drew the window.
#include <cstdint>
#include <string_view>

namespace media {

namespace preview_result {
inline constexpr std::uint32_t ok = 0;
inline constexpr std::uint32_t fail = 0x80004005u;
inline constexpr std::uint32_t pointer = 0x80004003u; // no device to ask
inline constexpr std::uint32_t notImplemented = 0x80004001u;
inline constexpr std::uint32_t invalidArgument = 0x80070057u;
inline constexpr std::uint32_t unsupported = 0x887A0004u;
inline constexpr std::uint32_t deviceRemoved = 0x887A0005u;
inline constexpr std::uint32_t deviceHung = 0x887A0006u;
inline constexpr std::uint32_t deviceReset = 0x887A0007u;
inline constexpr std::uint32_t wasStillDrawing = 0x887A000Au;
inline constexpr std::uint32_t driverInternalError = 0x887A0020u;
inline constexpr std::uint32_t statusOccluded = 0x087A0001u;

constexpr bool failed(std::uint32_t result) { return (result & 0x80000000u) != 0; }
} // namespace preview_result

enum class PreviewOutputFailure : std::uint8_t { None = 0, Unsupported = 1, Transient = 2, DeviceLost = 3 };

constexpr PreviewOutputFailure classifyOutputFailure(std::uint32_t result)
{
    using namespace preview_result;
    if (!failed(result))
        return PreviewOutputFailure::None;
    if (result == unsupported)
        return PreviewOutputFailure::Unsupported;
    if (result == deviceRemoved || result == deviceHung || result == deviceReset || result == driverInternalError)
        return PreviewOutputFailure::DeviceLost;
    return PreviewOutputFailure::Transient;
}

constexpr std::string_view outputFailureWord(PreviewOutputFailure failure)
{
    switch (failure) {
    case PreviewOutputFailure::None: return "none";
    case PreviewOutputFailure::Unsupported: return "unsupported";
    case PreviewOutputFailure::Transient: return "transient";
    case PreviewOutputFailure::DeviceLost: return "device_lost";
    }
    return "none";
}

} // namespace media
