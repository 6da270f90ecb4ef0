#pragma once
// The wireless host's command line, built as one Windows-style string (the host splits it back
// by the same rules, and it is logged in this form).
#include <cstdint>
#include <string>

namespace capture {

struct HostLaunchParameters {
    std::u16string hostPath;
    std::u16string pipeName;
    std::u16string stopEventName;
    std::u16string receiverName;
    std::uint32_t parentProcessId = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t fps = 0;
};

std::u16string quoteCommandLineArgument(std::u16string_view text);
std::u16string buildHostCommandLine(const HostLaunchParameters& parameters);

} // namespace capture
