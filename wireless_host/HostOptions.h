#pragma once
// The host's command line. An option is an exact, case-sensitive whole argument; the first
// occurrence that has a following argument wins and that argument is its value, whatever it
// looks like. An option that is the last argument counts as absent.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wireless_host {

class HostOptions {
public:
    explicit HostOptions(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {}

    // The value, or `fallback` when the option is absent.
    std::string text(std::string_view option, std::string_view fallback = {}) const;
    // The value when it is all decimal digits and at most 65535, else `fallback`.
    std::uint32_t number(std::string_view option, std::uint32_t fallback) const;
    // Whether any argument is exactly `flag`.
    bool has(std::string_view flag) const;

private:
    std::vector<std::string> arguments_; // without the program's own name
};

enum class ReceiverMode { Mirror, Media, Combined };

// "media" and "combined" exactly; anything else is "mirror".
ReceiverMode receiverModeOf(std::string_view value);
std::string_view modeWord(ReceiverMode mode);

// The leading decimal digits of `text` as a process id; nothing for a text without leading
// digits or a value out of range.
bool parseProcessId(std::string_view text, std::uint32_t& processId);

} // namespace wireless_host
