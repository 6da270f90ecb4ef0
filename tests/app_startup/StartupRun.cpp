#include "StartupRun.h"

#include "support/ProcessReaper.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace tavrin::test {

StartupHome::StartupHome()
{
    std::filesystem::create_directories(runtimeDirectory());
    std::filesystem::permissions(runtimeDirectory(), std::filesystem::perms::owner_all);
}

std::filesystem::path StartupHome::logFile() const
{
    return folder_ / "data" / "Tavrin" / "Tavrin_iPhone" / "logs" / "capture.txt";
}

std::filesystem::path StartupHome::configFile() const
{
    return folder_ / "config" / "Tavrin" / "Tavrin_iPhone" / "config.json";
}

platform::env::Block StartupHome::environment(const std::vector<std::string>& extra) const
{
    platform::env::Block block{
        {"PATH", platform::env::get("PATH").value_or("/usr/bin:/bin")},
        {"HOME", folder_.path().string()},
        {"LANG", "C.UTF-8"},
        {"QT_QPA_PLATFORM", "offscreen"},
        {"XDG_CONFIG_HOME", (folder_ / "config").string()},
        {"XDG_DATA_HOME", (folder_ / "data").string()},
        {"XDG_CACHE_HOME", (folder_ / "cache").string()},
        {"XDG_RUNTIME_DIR", runtimeDirectory().string()},
        // No core unless a test names one: an empty folder to look in.
        {"TAVRIN_RUNTIME_DIR", (folder_ / "no-core").string()},
    };
    // A sanitizer build's children report the way the test itself does.
    for (const char* name : {"TSAN_OPTIONS", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const auto value = platform::env::get(name))
            block.emplace_back(name, *value);
    }
    for (const std::string& entry : extra) {
        const auto equals = entry.find('=');
        const std::string name = entry.substr(0, equals);
        const std::string value = equals == std::string::npos ? std::string() : entry.substr(equals + 1);
        std::erase_if(block, [&](const auto& pair) { return pair.first == name; });
        block.emplace_back(name, value);
    }
    return block;
}

StartupRun::StartupRun(const StartupHome& home, const std::string& program, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& extraEnvironment)
{
    platform::process::LaunchOptions options;
    options.program = program;
    options.arguments = arguments;
    options.environment = home.environment(extraEnvironment);
    options.workingDirectory = home.path();
    options.output = platform::process::Stream::Pipe;
    options.error = platform::process::Stream::SameAsOutput;
    process_ = platform::process::spawn(options);
    reader_ = std::make_unique<LineReader>(process_->outputHandle());
}

StartupRun::~StartupRun()
{
    endChild(process_.get());
}

bool StartupRun::waitForLine(const std::string& marker, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    if (count(marker) > 0)
        return true;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        const auto line = reader_->next(left);
        if (!line)
            return false;
        lines_.push_back(*line);
        if (line->find(marker) != std::string::npos)
            return true;
    }
}

int StartupRun::finish(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return -2000;
        const auto line = reader_->next(left);
        if (!line)
            break;
        lines_.push_back(*line);
    }
    const auto left = std::max(std::chrono::milliseconds(1), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                   deadline - std::chrono::steady_clock::now()));
    const auto result = process_->wait(left);
    switch (result.outcome) {
    case platform::process::WaitResult::Outcome::Exited:
        return result.code;
    case platform::process::WaitResult::Outcome::Signaled:
        return -1000 - result.code;
    default:
        return -2000;
    }
}

std::string StartupRun::output() const
{
    std::string text;
    for (const std::string& line : lines_)
        text += line + '\n';
    return text;
}

int StartupRun::count(const std::string& text) const
{
    return static_cast<int>(
        std::count_if(lines_.begin(), lines_.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int countOccurrences(const std::string& text, const std::string& piece)
{
    int found = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size()))
        ++found;
    return found;
}

} // namespace tavrin::test
