#include "LogFile.h"

#include <fstream>
#include <regex>
#include <sstream>

namespace tavrin::test {
namespace {

const std::regex kTimestamp(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3})");
const std::regex kLogLine(
    R"(^(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}) \[tid=(\d+)\] \[seq=(\d+)\] \[level=(TRACE|DEBUG|INFO|WARN|ERROR)\] )"
    R"(\[category=([A-Za-z0-9_-]{1,32})\] \[session=([0-9A-F]{8}-[0-9A-F]{16})\] )");

std::map<std::string, std::string> words(const std::string& text)
{
    std::map<std::string, std::string> result;
    std::istringstream stream(text);
    std::string word;
    while (stream >> word) {
        const auto equals = word.find('=');
        if (equals != std::string::npos)
            result[word.substr(0, equals)] = word.substr(equals + 1);
    }
    return result;
}

bool hasTimestampThen(const std::string& line, const std::string& marker, std::string& rest)
{
    constexpr std::size_t kTimestampLength = 23;
    if (line.size() < kTimestampLength + marker.size()
        || !std::regex_match(line.substr(0, kTimestampLength), kTimestamp)
        || line.compare(kTimestampLength, marker.size(), marker) != 0)
        return false;
    rest = line.substr(kTimestampLength + marker.size());
    return true;
}

} // namespace

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::optional<ParsedLine> parseLogLine(const std::string& line)
{
    std::smatch match;
    if (!std::regex_search(line, match, kLogLine))
        return std::nullopt;
    ParsedLine parsed;
    parsed.timestamp = match[1];
    parsed.threadHash = std::stoull(match[2]);
    parsed.sequence = std::stoull(match[3]);
    parsed.level = match[4];
    parsed.category = match[5];
    parsed.session = match[6];
    parsed.message = match.suffix();
    return parsed;
}

LogFileContents parseLogFile(const std::filesystem::path& path)
{
    LogFileContents contents;
    std::istringstream stream(readFile(path));
    std::string line;
    while (std::getline(stream, line)) {
        contents.rawLines.push_back(line);
        std::string rest;
        if (line.empty() || line == "=== Tavrin capture session ===")
            continue;
        if (hasTimestampThen(line, " [startup] ", rest))
            contents.headers.push_back(words(rest));
        else if (hasTimestampThen(line, " [log_recovery] ", rest))
            contents.recoveries.push_back(words(rest));
        else if (hasTimestampThen(line, " [shutdown] ", rest))
            contents.footers.push_back(words(rest));
        else if (auto parsed = parseLogLine(line))
            contents.lines.push_back(*parsed);
        else
            contents.malformed.push_back(line);
    }
    return contents;
}

} // namespace tavrin::test
