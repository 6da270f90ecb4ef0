#include "BridgeLog.h"

#include <fmt/format.h>

#include <ctime>
#include <mutex>
#include <string>

namespace bridge::log {
namespace {

struct LogTarget {
    std::mutex mutex;
    OutputSink* sink = &standardError();
    platform::Clock* clock = nullptr; // set: timestamped lines
};

LogTarget& target()
{
    static LogTarget instance;
    return instance;
}

std::string_view levelName(Level level)
{
    switch (level) {
    case Level::Debug: return "DEBUG";
    case Level::Info: return "INFO";
    case Level::Warning: return "WARNING";
    case Level::Error: return "ERROR";
    }
    return "INFO";
}

} // namespace

void useTimestampedLines(OutputSink& sink, platform::Clock& clock)
{
    std::lock_guard lock(target().mutex);
    target().sink = &sink;
    target().clock = &clock;
}

void useBareMessages(OutputSink& sink)
{
    std::lock_guard lock(target().mutex);
    target().sink = &sink;
    target().clock = nullptr;
}

std::string formatTimestampedLine(platform::Clock::WallTime time, Level level, std::string_view message)
{
    const auto sinceEpoch = time.time_since_epoch();
    const std::time_t seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch).count();
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() % 1000;
    std::tm local{};
    ::localtime_r(&seconds, &local);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02},{:03} {} {}\n", local.tm_year + 1900, local.tm_mon + 1,
                       local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, milliseconds, levelName(level),
                       message);
}

void write(Level level, std::string_view message)
{
    LogTarget& log = target();
    std::lock_guard lock(log.mutex);
    std::string line;
    if (log.clock != nullptr) {
        if (level < Level::Info)
            return;
        line = formatTimestampedLine(log.clock->wallNow(), level, message);
    } else {
        if (level < Level::Warning)
            return;
        line = std::string(message) + "\n";
    }
    try {
        log.sink->write(line);
    } catch (const std::exception&) {
        // A log that cannot be written must not end the program.
    }
}

} // namespace bridge::log
