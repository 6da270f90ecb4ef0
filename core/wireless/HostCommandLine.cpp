/*
 * Assembles the host's launch string from a parameter record, quoting the text values and writing
 * the numbers in decimal.
 */
#include "wireless/HostCommandLine.h"

#include "platform/process.h"

namespace capture {
namespace {

std::u16string decimal(std::uint32_t value)
{
    // The digits are ASCII, so widening each char to one UTF-16 unit is a correct conversion.
    const std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
}

} // namespace

std::u16string quoteCommandLineArgument(std::u16string_view text)
{
    return platform::process::quoteArgument<char16_t>(text);
}

std::u16string buildHostCommandLine(const HostLaunchParameters& p)
{
    // The path and names may contain spaces or quotes, so each is quoted on its own; without that,
    // one value could split into several arguments. Numbers hold only digits and need no quoting.
    return quoteCommandLineArgument(p.hostPath) + u" --pipe " + quoteCommandLineArgument(p.pipeName)
        + u" --stop-event " + quoteCommandLineArgument(p.stopEventName) + u" --name "
        + quoteCommandLineArgument(p.receiverName) + u" --parent-pid " + decimal(p.parentProcessId) + u" --width "
        + decimal(p.width) + u" --height " + decimal(p.height) + u" --fps " + decimal(p.fps)
        + u" --mode combined --raop-port 5001 --airplay-port 7001";
}

} // namespace capture
