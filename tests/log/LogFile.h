#pragma once
// Reads back a diagnostic log file and splits it into header, recovery, footer and log lines.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::test {

struct ParsedLine {
    std::string timestamp;
    std::uint64_t threadHash = 0;
    std::uint64_t sequence = 0;
    std::string level;
    std::string category;
    std::string session;
    std::string message;
};

struct LogFileContents {
    std::vector<std::string> rawLines;
    std::vector<ParsedLine> lines;                 // ordinary log lines
    std::vector<std::map<std::string, std::string>> headers;   // "[startup]" key=value words
    std::vector<std::map<std::string, std::string>> recoveries; // "[log_recovery]"
    std::vector<std::map<std::string, std::string>> footers;    // "[shutdown]"
    std::vector<std::string> malformed;            // anything that fits no layout
};

std::string readFile(const std::filesystem::path& path);
LogFileContents parseLogFile(const std::filesystem::path& path);
std::optional<ParsedLine> parseLogLine(const std::string& line);

} // namespace tavrin::test
