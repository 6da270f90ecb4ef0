#pragma once
// Per-user protection of small secrets kept in settings files: AES-256-GCM under a 32-byte key
// of the user's own, in a file of mode 0600 inside a 0700 folder of the user's data folder. A
// settings file copied alone reveals nothing; whoever can read the user's files can read both.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform::data_protection {

// The key file used when no other is named: <user data folder>/tavrin/protection.key.
std::filesystem::path defaultKeyFile();

// Nonce, ciphertext and tag of `plain` under the key in `keyFile`, which is made on first use.
// Nothing when the key cannot be made or read, or is refused (a link, another user's, open to
// others, or not 32 bytes).
std::optional<std::string> protect(std::string_view plain, const std::filesystem::path& keyFile = defaultKeyFile());

// The plain bytes of what `protect` made under the same key; nothing when the key is missing or
// refused, or the bytes were not made under it or were changed.
std::optional<std::string> unprotect(std::string_view sealed, const std::filesystem::path& keyFile = defaultKeyFile());

} // namespace platform::data_protection
