#pragma once
// The pure pieces of a log line: level and category inference, cleaning, naming the file.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace diagnostics {

inline constexpr std::size_t kMaxMessageBytes = 65536;
inline constexpr std::size_t kMaxCategoryBytes = 32;
inline constexpr std::uintmax_t kRotateAboveBytes = 16u * 1024u * 1024u;

std::uint32_t inferLevel(std::string_view message);
std::string inferCategory(std::string_view message);
std::string sanitizeCategory(std::string_view token, std::string_view fallback);
std::string sanitizeMessage(std::string_view message);
std::string_view levelName(std::uint32_t level);

struct LogTarget {
    std::filesystem::path path;
    bool custom = false; // "TAVRIN_LOG_FILE" was defined (even empty) when the path was chosen
};
// "TAVRIN_LOG_FILE" when it holds a usable path, else "Tavrin-capture.log" in the temporary folder.
LogTarget logPath();

// FNV-1a over the four little-endian bytes of an OS thread id.
std::uint64_t threadHash(std::uint32_t threadId);

} // namespace diagnostics
