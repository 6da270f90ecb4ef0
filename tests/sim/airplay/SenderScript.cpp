#include "SenderScript.h"

#include <fstream>
#include <map>
#include <sstream>

namespace airplay_standin {
namespace {

// How many arguments each verb takes; the last one takes the rest of the line.
const std::map<std::string, std::size_t>& argumentCounts()
{
    static const std::map<std::string, std::size_t> counts = {
        {"connected", 0}, {"disconnected", 0}, {"log", 2}, {"video", 5}, {"videoloop", 6}, {"audio", 4},
        {"volume", 1}, {"media", 3}, {"poll", 3}, {"await", 2}, {"sleep", 1},
        {"stream", 5}, {"listen", 1}, {"exit", 1},
    };
    return counts;
}

std::string unescapeTabs(std::string text)
{
    for (std::size_t at = text.find("\\t"); at != std::string::npos; at = text.find("\\t", at + 1))
        text.replace(at, 2, "\t");
    return text;
}

std::vector<std::string> splitWords(const std::string& line, std::size_t count)
{
    std::vector<std::string> words;
    std::size_t at = 0;
    while (words.size() + 1 < count) {
        const std::size_t begin = line.find_first_not_of(' ', at);
        if (begin == std::string::npos)
            return words;
        const std::size_t end = line.find(' ', begin);
        words.push_back(line.substr(begin, end - begin));
        if (end == std::string::npos)
            return words;
        at = end;
    }
    if (count > 0) {
        const std::size_t begin = line.find_first_not_of(' ', at);
        if (begin != std::string::npos)
            words.push_back(line.substr(begin));
    }
    return words;
}

} // namespace

std::optional<std::vector<SenderScript>> readScenario(const std::filesystem::path& file, std::string& error)
{
    std::ifstream in(file);
    if (!in) {
        error = "cannot open " + file.string();
        return std::nullopt;
    }
    std::vector<SenderScript> senders;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line[0] == '#')
            continue;
        const std::size_t space = line.find(' ');
        const std::string verb = line.substr(0, space);
        const std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
        if (verb == "sender") {
            const auto words = splitWords(rest, 2);
            if (words.size() != 2) {
                error = "line " + std::to_string(number) + ": sender needs a device id and a name";
                return std::nullopt;
            }
            senders.push_back({words[0], words[1], {}});
            continue;
        }
        const auto count = argumentCounts().find(verb);
        if (count == argumentCounts().end() || senders.empty()) {
            error = "line " + std::to_string(number) + ": unknown step or no sender: " + verb;
            return std::nullopt;
        }
        auto words = splitWords(rest, count->second);
        if (words.size() != count->second) {
            error = "line " + std::to_string(number) + ": " + verb + " needs " + std::to_string(count->second)
                + " arguments";
            return std::nullopt;
        }
        if (verb == "log")
            words[1] = unescapeTabs(words[1]);
        senders.back().steps.push_back({verb, std::move(words)});
    }
    return senders;
}

} // namespace airplay_standin
