#pragma once
// The bridge's log on standard error. In the session and Wi-Fi sync modes every record at INFO
// or above is one line: local date and time with milliseconds, the level and the message
// ("2026-12-27 10:00:00,123 INFO text"). In the other modes only warnings and errors reach
// standard error, as bare messages. Any thread may log.
#include "channel/OutputSink.h"

#include "platform/clock.h"

#include <string_view>

namespace bridge::log {

enum class Level { Debug, Info, Warning, Error };

// Timestamped records from INFO up.
void useTimestampedLines(OutputSink& sink, platform::Clock& clock = platform::systemClock());
// Bare warnings and errors (the state before any set-up).
void useBareMessages(OutputSink& sink);

void write(Level level, std::string_view message);
inline void info(std::string_view message) { write(Level::Info, message); }
inline void warning(std::string_view message) { write(Level::Warning, message); }
inline void error(std::string_view message) { write(Level::Error, message); }

// "2026-12-27 10:00:00,123 INFO text" for a wall time.
std::string formatTimestampedLine(platform::Clock::WallTime time, Level level, std::string_view message);

} // namespace bridge::log
