#pragma once
// Globally unique identifiers, for names that no other object may already hold.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace platform::guid {

using Guid = std::array<std::uint8_t, 16>;

// A random (version 4) identifier; nothing when the system's random source fails.
std::optional<Guid> create();
// The registry form: 38 characters, braces, upper-case hexadecimal
// ("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}"), fields in the Windows byte order.
std::string toRegistryText(const Guid& guid);

// The registry form's 32 digits in lower case, without braces or hyphens.
std::string toHexText(const Guid& guid);

} // namespace platform::guid
