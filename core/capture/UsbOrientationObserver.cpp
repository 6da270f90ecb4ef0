/*
 * Runs the bridge program as a child process and turns its output lines into a short orientation
 * history and a published relay address. Starting spawns the child, hands its output to a reader
 * thread and waits for a first usable sample; from then on that thread fills the history, which
 * lookups read under the same mutex. The variable's name and values are not under that mutex: they
 * are set up before the reader exists and read again for cleanup after it has been joined.
 * Stopping, destruction and a start that fails from the spawn onwards all go through the same
 * shutdown.
 */
#include "capture/UsbOrientationObserver.h"
#include "log/DiagnosticLog.h"
#include "platform/environment.h"
#include "platform/paths.h"
#include "platform/process.h"

#include <fmt/format.h>

#include <charconv>
#include <chrono>

namespace capture {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kHistoryLimit = 128;
constexpr std::int64_t kSampleLifetimeNs = 1'000'000'000;
constexpr std::size_t kReadChunk = 2048;
constexpr std::size_t kMaxPartialLine = 16384;
// The variable's value as a 128-character buffer holds it: longer values count as unset.
constexpr std::size_t kValueBufferCharacters = 128;
constexpr auto kStartWait = 8s;
constexpr auto kStartPoll = 20ms;
constexpr auto kBridgeExitWait = 5000ms;
constexpr auto kBridgeKillWait = 1000ms;

// Only digits to the end, at least one, within 32 bits.
std::optional<std::uint32_t> parseDecimal(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.front() == '+' || text.front() == '-')
        return std::nullopt;
    return value;
}

// The reported value is not itself a turn count: 3 means three turns but 4 means one. Anything
// outside 1..4 gives none, which pushOrientation drops.
std::optional<std::uint32_t> quarterTurnsOfSpringBoard(std::uint32_t orientation)
{
    switch (orientation) {
    case 1: return 0u;
    case 2: return 2u;
    case 3: return 3u;
    case 4: return 1u;
    default: return std::nullopt;
    }
}

// Unset and overlong variables both come back empty, which can never equal the address
// publishMuxPort compares with it.
std::string readVariable(const std::string& name)
{
    std::optional<std::string> value = platform::env::get(name);
    if (!value || value->size() >= kValueBufferCharacters)
        return {};
    return *value;
}

} // namespace

// For example, "00ab-1F" gives "TAVRIN_CAPTURE_MUX_00AB1F".
std::optional<std::string> captureMuxVariableName(std::string_view udid)
{
    std::string identity;
    for (char c : udid) {
        if (c == '-')
            continue;
        if (c >= 'a' && c <= 'f')
            identity.push_back(static_cast<char>(c - 'a' + 'A'));
        else if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))
            identity.push_back(c);
        else
            return std::nullopt;
    }
    // Also reached by a UDID made of hyphens alone.
    if (identity.empty())
        return std::nullopt;
    return "TAVRIN_CAPTURE_MUX_" + identity;
}

UsbOrientationObserver::UsbOrientationObserver(platform::Clock& clock) : clock_(clock) {}

UsbOrientationObserver::~UsbOrientationObserver()
{
    shutdown();
}

std::filesystem::path UsbOrientationObserver::bridgePath()
{
    return platform::paths::executableDirectory() / "tools" / "UsbTouchBridge";
}

std::int64_t UsbOrientationObserver::now() const
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(clock_.monotonicNow().time_since_epoch()).count();
}

bool UsbOrientationObserver::start(const std::string& udid, std::stop_token stop)
{
    // A second start while a bridge is held fails without disturbing the running one.
    if (bridge_)
        return false;
    const std::optional<std::string> name = captureMuxVariableName(udid);
    if (!name)
        return false;
    variableName_ = *name;
    // Taken before the bridge starts, so that publishMuxPort can tell an address that was already
    // there from one it sets itself.
    previousValue_ = readVariable(variableName_);

    try {
        const std::filesystem::path bridge = bridgePath();
        std::error_code error;
        if (!std::filesystem::is_regular_file(bridge, error))
            return false;
        platform::process::LaunchOptions launch;
        launch.program = bridge;
        launch.arguments = {"--observe-orientation", "--usb", "--udid", udid};
        launch.workingDirectory = bridge.parent_path();
        launch.input = platform::process::Stream::Pipe;
        launch.output = platform::process::Stream::Pipe;
        launch.error = platform::process::Stream::Null;
        try {
            bridge_ = platform::process::spawn(launch);
        } catch (const std::exception&) {
            shutdown();
            return false;
        }
        // The thread reads through bridge_, so it may start only once the spawn has filled that
        // pointer.
        reader_ = std::jthread([this](std::stop_token readerStop) { readHelperOutput(readerStop); });

        const auto deadline = clock_.monotonicNow() + kStartWait;
        while (!stop.stop_requested() && clock_.monotonicNow() < deadline) {
            // A live process is not enough: success needs a sample no more than a second old. A
            // bridge that exits before delivering one ends the wait early.
            if (orientationAt(now())) {
                diagnostics::log("usb_orientation ready source=springboard capture_mux=shared");
                return true;
            }
            if (bridge_->wait(0ms).outcome != platform::process::WaitResult::Outcome::TimedOut)
                break;
            clock_.sleepFor(kStartPoll);
        }
    } catch (const std::exception&) {
    }
    shutdown();
    diagnostics::log("usb_orientation unavailable native_airplay=disabled");
    return false;
}

std::optional<std::uint32_t> UsbOrientationObserver::orientationAt(std::int64_t time) const
{
    std::lock_guard lock(mutex_);
    // Searches from the newest sample back. With samples at 1.0 s and 1.4 s, a query for 1.2 s
    // skips the later one and takes the first, 0.2 s old; a query for 2.5 s finds the 1.4 s sample
    // 1.1 s old and gives none. Older samples could only be staler, so the search ends there.
    for (auto it = history_.rbegin(); it != history_.rend(); ++it) {
        if (it->time > time)
            continue;
        if (time - it->time > kSampleLifetimeNs)
            return std::nullopt;
        return it->quarterTurns;
    }
    return std::nullopt;
}

void UsbOrientationObserver::stop()
{
    shutdown();
}

void UsbOrientationObserver::pushOrientation(std::uint32_t orientation, std::int64_t time)
{
    const std::optional<std::uint32_t> turns = quarterTurnsOfSpringBoard(orientation);
    if (!turns)
        return;
    std::lock_guard lock(mutex_);
    // Keeps times non-decreasing, which orientationAt relies on to stop at its first match. A
    // sample with an equal time is appended and wins over the earlier one.
    if (!history_.empty() && history_.back().time > time)
        return;
    history_.push_back({time, *turns});
    while (history_.size() > kHistoryLimit)
        history_.pop_front();
}

void UsbOrientationObserver::handleLine(std::string_view line)
{
    // Emptying the history makes orientationAt answer none at once, rather than serve the last
    // sample until it expires.
    if (line == kOrientationUnavailableLine) {
        std::lock_guard lock(mutex_);
        history_.clear();
    } else if (line.starts_with(kOrientationLinePrefix)) {
        if (const auto value = parseDecimal(line.substr(kOrientationLinePrefix.size())))
            pushOrientation(*value, now());
    } else if (line.starts_with(kMuxPortLinePrefix)) {
        if (const auto port = parseDecimal(line.substr(kMuxPortLinePrefix.size())); port && *port >= 1 && *port <= 65535)
            publishMuxPort(*port);
    }
}

void UsbOrientationObserver::publishMuxPort(std::uint32_t port)
{
    const std::string value = fmt::format("127.0.0.1:{}", port);
    valueSet_ = value;
    // An address that was already in the environment is not owned here, so shutdown leaves it in
    // place.
    if (value == previousValue_) {
        setByObserver_ = false;
    } else {
        platform::env::set(variableName_, value);
        setByObserver_ = true;
    }
    diagnostics::log(fmt::format("usb_orientation broker_port={} scope=loopback", port));
}

void UsbOrientationObserver::readHelperOutput(std::stop_token stop)
{
    try {
        std::string buffer;
        char chunk[kReadChunk];
        // Reads block; the bridge's end of the pipe closes when it ends, which shutdown waits for.
        while (!stop.stop_requested()) {
            const long count = bridge_->read(chunk, sizeof chunk);
            if (count <= 0)
                return;
            // A line may be split across reads: "IM_MUX 50" followed by "00\n" is handled once, as
            // "IM_MUX 5000". The unfinished tail stays in the buffer for the next read.
            buffer.append(chunk, static_cast<std::size_t>(count));
            std::size_t start = 0;
            for (std::size_t end; (end = buffer.find('\n', start)) != std::string::npos; start = end + 1) {
                std::string_view line(buffer.data() + start, end - start);
                if (line.ends_with('\r'))
                    line.remove_suffix(1);
                handleLine(line);
            }
            buffer.erase(0, start);
            // Bounds the memory a stream without line ends can take.
            if (buffer.size() > kMaxPartialLine)
                buffer.clear();
        }
    } catch (...) {
    }
}

// Can be called repeatedly: without a bridge or a joinable reader those steps are skipped, and the
// remaining fields are already cleared.
void UsbOrientationObserver::shutdown()
{
    if (bridge_) {
        // The bridge gets its input closed first and up to 5 s to exit by itself; it is killed
        // only when that wait times out.
        bridge_->closeInput();
        if (bridge_->wait(kBridgeExitWait).outcome == platform::process::WaitResult::Outcome::TimedOut) {
            bridge_->kill();
            bridge_->wait(kBridgeKillWait);
        }
    }
    // The reader may still be inside bridge_->read, so it is joined before bridge_ is reset.
    // Clearing the history after the join keeps a late line from refilling it.
    if (reader_.joinable()) {
        reader_.request_stop();
        reader_.join();
    }
    {
        std::lock_guard lock(mutex_);
        history_.clear();
    }
    // The value is passed along so that the variable goes only while it still holds the address
    // set here.
    if (setByObserver_ && !valueSet_.empty())
        platform::env::unsetIfEquals(variableName_, valueSet_);
    bridge_.reset();
    valueSet_.clear();
    setByObserver_ = false;
}

} // namespace capture
