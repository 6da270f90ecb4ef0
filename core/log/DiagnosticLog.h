#pragma once
// The process-wide diagnostic log. Every part of the core (and, through the C interface, the
// GUI) appends one line per event. Nothing here throws, and the only lock a writer ever waits
// for is the logger lock, which is always taken last.
#include <cstdint>
#include <string_view>

namespace diagnostics {

enum Level : std::uint32_t {
    Trace = 0,
    Debug = 1,
    Info = 2,
    Warn = 3,
    Error = 4,
};

// One line; level and category are inferred from the message's first words.
void log(std::string_view message) noexcept;
void logWithLevel(std::uint32_t level, std::string_view category, std::string_view message) noexcept;
// "event=<event> <details>", or the event name alone when there are no details.
void logEvent(std::uint32_t level, std::string_view category, std::string_view event,
              std::string_view details) noexcept;

// Explicit start and shutdown, used by the C interface's initialise and shutdown.
void startLog() noexcept;
void writeShutdownFooter() noexcept;

} // namespace diagnostics
