#pragma once
// Standard Base64 (RFC 4648, with padding): the form property lists keep binary data in.
#include <optional>
#include <string>
#include <string_view>

namespace plist {

std::string encodeBase64(std::string_view bytes);
// Skips white space (documents wrap their data); nothing for any other stray character.
std::optional<std::string> decodeBase64(std::string_view text);

} // namespace plist
