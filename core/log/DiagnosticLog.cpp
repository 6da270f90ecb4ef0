#include "log/DiagnosticLog.h"

#include "log/LogLineFormat.h"
#include "platform/process_info.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>

namespace diagnostics {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::uint64_t kFlushEveryLines = 64;
constexpr auto kFlushEveryTime = std::chrono::milliseconds(500);
constexpr auto kFlushThreadPeriod = std::chrono::milliseconds(200);
constexpr std::size_t kStreamBufferBytes = 256 * 1024;

struct Logger {
    std::mutex lock;          // every field below
    std::mutex lifecycleLock; // explicit start and shutdown; always taken before `lock`

    std::ofstream file;
    std::unique_ptr<char[]> fileBuffer;
    std::filesystem::path path;
    std::string sessionId;
    bool initialised = false;
    bool shutDown = false;
    bool headerWritten = false;
    std::uint64_t pendingLines = 0;
    SteadyClock::time_point lastFlush{};
    std::uint64_t sequence = 0;
    std::uint64_t lines = 0;
    std::uint64_t warnings = 0;
    std::uint64_t errors = 0;
    std::uint64_t bytes = 0;
    std::uint64_t dropped = 0;
    SteadyClock::time_point startTime{};
    std::jthread flushThread;

    // Timestamps within one second share their formatted date and time.
    std::time_t cachedSecond = -1;
    char cachedDateTime[32] = {};
    std::string line; // reused, so a line costs no allocation once warm
};

Logger* g_logger = nullptr;

void flushAtExit()
{
    std::lock_guard guard(g_logger->lock);
    if (g_logger->file.is_open())
        g_logger->file.flush();
}

// Never destroyed: threads may still log while static objects are torn down at exit. Whatever
// is still buffered reaches the file when the process exits normally.
Logger& logger()
{
    static Logger* instance = [] {
        g_logger = new Logger;
        std::atexit(flushAtExit);
        return g_logger;
    }();
    return *instance;
}

void appendTimestamp(Logger& l, std::string& out)
{
    const auto now = std::chrono::system_clock::now();
    const auto sinceEpoch = now.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch - seconds).count();
    const std::time_t second = static_cast<std::time_t>(seconds.count());
    if (second != l.cachedSecond) {
        std::tm local{};
        ::localtime_r(&second, &local);
        std::strftime(l.cachedDateTime, sizeof l.cachedDateTime, "%Y-%m-%d %H:%M:%S", &local);
        l.cachedSecond = second;
    }
    out += l.cachedDateTime;
    fmt::format_to(std::back_inserter(out), ".{:03d}", static_cast<int>(millis));
}

std::uint64_t callingThreadHash()
{
    thread_local const std::uint64_t hash = threadHash(platform::currentThreadId());
    return hash;
}

std::string makeSessionId(SteadyClock::time_point start)
{
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(start.time_since_epoch()).count();
    return fmt::format("{:08X}-{:016X}", platform::currentProcessId(), static_cast<std::uint64_t>(micros));
}

void flushPending(Logger& l)
{
    if (l.pendingLines == 0)
        return;
    if (l.file.is_open() && l.file.good()) {
        l.file.flush();
        if (!l.file.good())
            l.dropped += l.pendingLines;
        l.lastFlush = SteadyClock::now();
    } else {
        l.dropped += l.pendingLines;
    }
    l.pendingLines = 0;
}

void writeLine(Logger& l, std::uint32_t level, std::string_view category, std::string_view message)
{
    if (!l.file.is_open() || !l.file.good()) {
        ++l.dropped;
        return;
    }
    const std::string cleanCategory = sanitizeCategory(category, "general");
    const std::uint64_t candidate = l.sequence + 1;

    std::string& line = l.line;
    line.clear();
    appendTimestamp(l, line);
    fmt::format_to(std::back_inserter(line), " [tid={}] [seq={}] [level={}] [category={}] [session={}] ",
                   callingThreadHash(), candidate, levelName(level), cleanCategory, l.sessionId);
    if (message.size() <= kMaxMessageBytes && message.find_first_of("\t\n\r\x7f") == std::string_view::npos
        && std::all_of(message.begin(), message.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x20; })) {
        line += message;
    } else {
        line += sanitizeMessage(message);
    }
    line += '\n';

    l.file.write(line.data(), static_cast<std::streamsize>(line.size()));
    if (!l.file.good()) {
        ++l.dropped;
        return;
    }
    l.sequence = candidate;
    ++l.lines;
    if (level == Warn)
        ++l.warnings;
    else if (level == Error)
        ++l.errors;
    l.bytes += line.size();
    ++l.pendingLines;
    if (l.pendingLines >= kFlushEveryLines || SteadyClock::now() - l.lastFlush >= kFlushEveryTime)
        flushPending(l);
}

void flushThreadMain(std::stop_token stop)
{
    Logger& l = logger();
    std::mutex sleepLock;
    std::condition_variable_any sleeper;
    while (!stop.stop_requested()) {
        {
            std::unique_lock sleeping(sleepLock);
            sleeper.wait_for(sleeping, stop, kFlushThreadPeriod, [] { return false; });
        }
        std::lock_guard guard(l.lock);
        flushPending(l);
    }
}

void startFlushThread(Logger& l)
{
    if (!l.flushThread.joinable())
        l.flushThread = std::jthread(flushThreadMain);
}

void rotateIfLarge(Logger& l, const std::filesystem::path& path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error || size <= kRotateAboveBytes)
        return;
    auto rotated = path;
    rotated += ".1";
    std::filesystem::remove(rotated, error);
    std::filesystem::rename(path, rotated, error);
    if (error) // no file is open yet, so this only counts as dropped
        writeLine(l, Warn, "logging", fmt::format("log rotate failed: {}", error.message()));
}

void writeHeaderOrRecovery(Logger& l, bool implicit, bool custom)
{
    std::string text;
    const std::uint64_t dropped = l.dropped;
    const std::string_view target = custom ? "custom" : "default";
    if (l.headerWritten) {
        appendTimestamp(l, text);
        fmt::format_to(std::back_inserter(text), " [log_recovery] session={} log_target={} dropped_before_recovery={}\n",
                       l.sessionId, target, dropped);
    } else {
        text = "\n=== Tavrin capture session ===\n";
        appendTimestamp(l, text);
        fmt::format_to(std::back_inserter(text), " [startup] session={} pid={} arch=x64 implicit={} log_target={}",
                       l.sessionId, platform::currentProcessId(), implicit ? 1 : 0, target);
        if (dropped != 0)
            fmt::format_to(std::back_inserter(text), " dropped_before_start={}", dropped);
        text += '\n';
    }
    l.file.write(text.data(), static_cast<std::streamsize>(text.size()));
    l.file.flush();
}

bool ensureLogOpen(Logger& l, bool implicit)
{
    if (!l.initialised) {
        l.initialised = true;
        l.pendingLines = l.sequence = l.lines = l.warnings = l.errors = l.bytes = 0;
        l.headerWritten = false;
        l.startTime = l.lastFlush = SteadyClock::now();
        l.sessionId = makeSessionId(l.startTime);
    }
    if (l.file.is_open() && l.file.good())
        return true;
    if (l.file.is_open()) {
        l.file.clear();
        l.file.close();
    }

    const LogTarget target = logPath();
    l.path = target.path;
    if (l.path.has_parent_path())
        std::filesystem::create_directories(l.path.parent_path()); // throws; callers catch
    rotateIfLarge(l, l.path);

    l.file.clear();
    if (!l.fileBuffer)
        l.fileBuffer = std::make_unique<char[]>(kStreamBufferBytes);
    l.file.rdbuf()->pubsetbuf(l.fileBuffer.get(), kStreamBufferBytes);
    l.file.open(l.path, std::ios::out | std::ios::app);

    if (l.file.is_open() && l.file.good()) {
        writeHeaderOrRecovery(l, implicit, target.custom);
        if (l.file.good()) {
            l.headerWritten = true;
            l.dropped = 0;
            l.lastFlush = SteadyClock::now();
            startFlushThread(l);
            return true;
        }
    }
    if (l.file.is_open())
        l.file.close();
    l.file.clear();
    return false;
}

template <typename Write>
void logLocked(Write&& write) noexcept
{
    Logger& l = logger();
    std::lock_guard guard(l.lock);
    try {
        if (l.shutDown) {
            ++l.dropped;
            return;
        }
        if (!ensureLogOpen(l, true)) {
            ++l.dropped;
            return;
        }
        write(l);
    } catch (...) {
        // The line is lost; logging never fails its caller.
    }
}

} // namespace

void log(std::string_view message) noexcept
{
    logLocked([&](Logger& l) { writeLine(l, inferLevel(message), inferCategory(message), message); });
}

void logWithLevel(std::uint32_t level, std::string_view category, std::string_view message) noexcept
{
    logLocked([&](Logger& l) { writeLine(l, level, category, message); });
}

void logEvent(std::uint32_t level, std::string_view category, std::string_view event,
              std::string_view details) noexcept
{
    try {
        if (details.empty())
            logWithLevel(level, category, event);
        else
            logWithLevel(level, category, fmt::format("event={} {}", event, details));
    } catch (...) {
    }
}

void startLog() noexcept
{
    Logger& l = logger();
    std::lock_guard lifecycle(l.lifecycleLock);
    std::lock_guard guard(l.lock);
    l.shutDown = false;
    try {
        ensureLogOpen(l, false);
    } catch (...) {
        // The log session exists; the next line retries the open.
    }
}

void writeShutdownFooter() noexcept
{
    Logger& l = logger();
    std::lock_guard lifecycle(l.lifecycleLock);
    std::unique_lock guard(l.lock);
    l.shutDown = true;
    if (!l.initialised)
        return;

    std::jthread flusher = std::move(l.flushThread);
    guard.unlock();
    if (flusher.joinable()) {
        flusher.request_stop();
        flusher.join();
    }
    guard.lock();

    try {
        if (l.file.is_open()) {
            const double elapsed = l.startTime == SteadyClock::time_point{}
                ? 0.0
                : std::chrono::duration<double>(SteadyClock::now() - l.startTime).count();
            l.file.clear();
            std::string text;
            appendTimestamp(l, text);
            fmt::format_to(std::back_inserter(text),
                           " [shutdown] session={} lines={} warnings={} errors={} bytes={} elapsed_seconds={:.3f} "
                           "dropped_after_start={}\n",
                           l.sessionId, l.lines, l.warnings, l.errors, l.bytes, elapsed, l.dropped);
            l.file.write(text.data(), static_cast<std::streamsize>(text.size()));
            l.file.flush();
            l.file.close();
        }
    } catch (...) {
    }
    l.file.clear();
    l.initialised = false;
    l.headerWritten = false;
    l.pendingLines = 0;
    l.startTime = {};
    l.sessionId.clear();
}

} // namespace diagnostics
