#pragma once
// The system's URL parser: splits an absolute URL into its scheme and host.
#include <optional>
#include <string>
#include <string_view>

namespace platform::url {

struct UrlParts {
    std::string scheme; // lower case
    std::string host;   // may be empty when the URL names none
};

// Nothing when the parser refuses the text.
std::optional<UrlParts> crack(std::string_view url);

} // namespace platform::url
