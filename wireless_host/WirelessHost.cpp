/*
 * Runs the host in two stages. Until the pipe and its channel exist, runWirelessHost can report a
 * failure only through the exit code; after that ConnectedHost also logs the reason and flushes
 * the channel. Teardown follows one order on each path with a running server: stop the server,
 * drain the channel, release the library, close the pipe. Each step may still depend on the ones
 * that come after it.
 */
#include "WirelessHost.h"

#include "AirPlayCallback.h"
#include "AirPlayLibrary.h"
#include "HostExitCode.h"
#include "HostOptions.h"
#include "HostWait.h"
#include "PairingLabel.h"
#include "PipeChannel.h"
#include "ReceiverIdentity.h"
#include "RuntimeCheck.h"
#include "log/LogFingerprint.h"
#include "text/Unicode.h"
#include "wireless/DisplayCapability.h"

#include "platform/environment.h"
#include "platform/named_pipe.h"
#include "platform/paths.h"
#include "platform/process_info.h"

#include <chrono>
#include <memory>
#include <system_error>
#include <thread>

namespace wireless_host {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// With the pause below, a pipe that stays missing or busy is given up after at least 100 ms of
// waiting.
constexpr int kPipeAttempts = 100;
// Between attempts to open a pipe that is not there yet or busy: the pause of a named-pipe wait
// whose pipe is missing, so a hub that is gone ends the host at once.
constexpr auto kPipeRetryPause = 1ms;
constexpr std::size_t kPublicKeyLength = 64;

struct Settings {
    std::string pipe;
    std::string stopEvent;
    std::string nameArgument;
    std::string modeArgument;
    std::string parentArgument;
    std::string libraryArgument;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t fps = 0;
    std::uint32_t raopPort = 0;
    std::uint32_t airplayPort = 0;
    std::uint32_t dlnaPort = 0;
    std::uint32_t ssdpPort = 0;
};

// Pipe, stop event, parent and library are read without a fallback here; runWirelessHost refuses
// to go on without the first two. With no size options the capability becomes 5120x2880 at 60.
Settings readSettings(const HostOptions& options)
{
    Settings s;
    s.pipe = options.text("--pipe");
    s.stopEvent = options.text("--stop-event");
    s.nameArgument = options.text("--name", "Tavrin");
    s.modeArgument = options.text("--mode", "mirror");
    s.parentArgument = options.text("--parent-pid");
    s.libraryArgument = options.text("--library");
    s.width = options.number("--width", 5120);
    s.height = options.number("--height", 2880);
    s.fps = options.number("--fps", 60);
    s.raopPort = options.number("--raop-port", 5001);
    s.airplayPort = options.number("--airplay-port", 7001);
    s.dlnaPort = options.number("--dlna-port", 8090);
    s.ssdpPort = options.number("--dlna-ssdp-port", 1900);
    return s;
}

// The absolute library path, or empty when it cannot be formed.
std::filesystem::path libraryPath(const std::string& argument)
{
    std::error_code error;
    if (!argument.empty()) {
        // The error_code overload reports failure without throwing. A relative argument is
        // resolved against the current directory, not the program's folder.
        auto path = std::filesystem::absolute(argument, error);
        return error ? std::filesystem::path() : path;
    }
    const std::filesystem::path folder = platform::paths::executableDirectory();
    // An empty folder is passed on as it is: appending the file name would give a bare relative
    // path, which the caller's empty check would accept.
    return folder.empty() ? folder : folder / airplay_library::kDefaultFileName;
}

int connectPipe(const std::string& name, platform::pipe::PipeConnection& pipe)
{
    int error = 0;
    for (int attempt = 0; attempt < kPipeAttempts; ++attempt) {
        error = platform::pipe::connect(name, pipe);
        if (error == 0)
            return 0;
        // Only a missing or busy pipe is worth another attempt; other errors end the loop at once.
        if (error != platform::pipe::FileNotFound && error != platform::pipe::PipeBusy)
            return error;
        std::this_thread::sleep_for(kPipeRetryPause);
    }
    return error;
}

// Uses the steady clock, so changes to the system time do not matter. The cast truncates: 1.9 ms
// is reported as 1.
long long millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A text that is not valid UTF-8 stands as an empty name, as the library expects UTF-8.
std::string validUtf8OrEmpty(const std::string& text)
{
    return ::text::utf8ToUtf16(text) ? text : std::string();
}

// GetEnvironmentVariable's answer for a 65-character buffer: the length when it fits, the size
// it would need (with its terminator) when it does not, 0 when the variable is missing.
std::size_t publicKeyReadLength()
{
    const auto key = platform::env::get(airplay_library::kPublicKeyVariable);
    if (!key)
        return 0;
    // A key of 64 characters gives 64 and one of 65 gives 66, so an overlong key never passes the
    // comparison with 64 in run.
    return key->size() <= kPublicKeyLength ? key->size() : key->size() + 1;
}

// Everything from the connected pipe on: the pipe stays open until this returns.
class ConnectedHost {
public:
    // Settings, pipe and channel are held by reference and must outlive this object; the library
    // path is its own copy.
    ConnectedHost(const Settings& settings, std::filesystem::path library, platform::pipe::PipeConnection& pipe,
                  PipeChannel& channel)
        : s_(settings), library_(std::move(library)), pipe_(pipe), channel_(channel)
    {
    }

    int run();

private:
    // A failed step's line and the channel's summary, written out before the host ends.
    int fail(int code, std::string_view line)
    {
        channel_.sendText(HubMessageType::HostLog, line);
        // The summary is built before its own message is queued, so it does not count itself.
        channel_.sendText(HubMessageType::HostLog, channel_.ipcSummary());
        // Drains the queue and joins the writer, so both lines have been offered to the pipe
        // before the exit code is returned. Later sends are refused, which makes this the last use
        // of the channel.
        channel_.stop();
        return code;
    }
    bool publishSettings(ReceiverMode mode, const std::string& name, const std::string& deviceId,
                         const std::string& seed);
    int shutDown(void* server, AirPlayCallback& callback);

    const Settings& s_;
    std::filesystem::path library_;
    platform::pipe::PipeConnection& pipe_;
    PipeChannel& channel_;
    AirPlayLibrary airplay_;
};

// run calls this before loading the library, so the values are in the environment when its code
// first runs. The first failure ends the loop and leaves the variables already set in place.
bool ConnectedHost::publishSettings(ReceiverMode mode, const std::string& name, const std::string& deviceId,
                                    const std::string& seed)
{
    using namespace airplay_library;
    const std::pair<const char*, std::string> variables[] = {
        {kWidthVariable, std::to_string(s_.width)},
        {kHeightVariable, std::to_string(s_.height)},
        {kFpsVariable, std::to_string(s_.fps)},
        {kModeVariable, std::string(modeWord(mode))},
        {kNameVariable, name},
        {kDeviceIdVariable, deviceId},
        {kPairingSeedVariable, seed},
    };
    for (const auto& [variable, value] : variables) {
        if (!platform::env::set(variable, value))
            return false;
    }
    return true;
}

int ConnectedHost::run()
{
    channel_.formatAndSend("wireless_host startup pid={} parent_arg={} mode_arg={} capability={}x{}@{} raop_port={} "
                           "airplay_port={} dlna_port={} ssdp_port={}",
                           platform::currentProcessId(), s_.parentArgument, s_.modeArgument, s_.width, s_.height,
                           s_.fps, s_.raopPort, s_.airplayPort, s_.dlnaPort, s_.ssdpPort);

    // Checked ahead of the pairing label and the library, so a rejected capability touches
    // neither.
    if (!capture::isSupportedDisplayCapability(s_.width, s_.height, s_.fps))
        return fail(HostExitCode::CapabilityRejected,
                    fmt::format("wireless_host capability_rejected width={} height={} fps={}", s_.width, s_.height,
                                s_.fps));

    const ReceiverMode mode = receiverModeOf(s_.modeArgument);
    // An empty name from the options also falls back to the default.
    const std::string name = s_.nameArgument.empty() ? std::string("Tavrin") : s_.nameArgument;

    const std::string deviceId = receiver_identity::deriveDeviceId();
    const receiver_identity::PairingLabel label = receiver_identity::loadOrCreatePairingLabel();
    // The seed depends on both the device id and the stored label; an empty result is the sign of
    // failure.
    const std::string seed = receiver_identity::derivePairingSeed(deviceId, label.value);
    if (seed.empty())
        return fail(HostExitCode::PairingSeedFailed, "wireless_host pairing_identity_failed");

    if (!publishSettings(mode, name, deviceId, seed))
        return fail(HostExitCode::EnvironmentFailed, "wireless_host airplay_environment_sync_failed");

    airplay_ = loadAirPlayLibrary(library_);
    if (!airplay_.isLoaded())
        return fail(HostExitCode::LibraryUnavailable,
                    fmt::format("wireless_host airplay_library_failed file={} custom_path={} win32={} code_integrity={}",
                                library_.filename().string(), !s_.libraryArgument.empty(), airplay_.win32Error,
                                isCodeIntegrityError(airplay_.win32Error)));
    if (!airplay_.hasEntryPoints()) {
        const int code = fail(HostExitCode::EntryPointMissing, "wireless_host airplay_exports_missing");
        airplay_.release();
        return code;
    }

    const std::string utf8Name = validUtf8OrEmpty(name);
    // Lives on this stack frame while the server holds its address, so the server has to be
    // stopped before run returns.
    AirPlayCallback callback(channel_);
    channel_.formatAndSend("wireless_host server_start receiver_fp={} capability={}x{}@{} mode={} raop_port={} "
                           "airplay_port={} dlna_port={} dlna_ssdp_port={}",
                           anonymizeForLog(utf8Name), s_.width, s_.height, s_.fps, modeWord(mode), s_.raopPort,
                           s_.airplayPort, s_.dlnaPort, s_.ssdpPort);
    void* server = airplay_.serverStart(utf8Name.c_str(), s_.raopPort, s_.airplayPort, &callback);
    if (server == nullptr) {
        const int code = fail(HostExitCode::ServerStartFailed, "wireless_host airplay_server_start_failed");
        airplay_.release();
        return code;
    }

    // publishSettings does not set this variable, and it is read only once the server has started.
    // A length of 64 is logged as valid. Any other length ends the host when the default library
    // is in use; with a library given on the command line the host carries on without a line.
    if (const std::size_t length = publicKeyReadLength(); length == kPublicKeyLength) {
        channel_.formatAndSend("wireless_host pairing_public_key_valid=true bytes={}", length);
    } else if (s_.libraryArgument.empty()) {
        channel_.formatAndSend("wireless_host pairing_public_key_invalid length={}", length);
        // The server goes first because it holds the callback, which sends through the channel.
        // The library is released last, when no server of its code is left running.
        airplay_.serverStop(server);
        channel_.stop();
        airplay_.release();
        return HostExitCode::PublicKeyInvalid;
    }

    const bool dlnaEnabled = mode != ReceiverMode::Mirror;
    channel_.formatAndSend("wireless_host receiver_ready mode={} dlna_enabled={}", modeWord(mode), dlnaEnabled);
    // True means the message was accepted into the queue, not that it has reached the pipe.
    const bool readySent = channel_.enqueue(hub::makeHeader(HubMessageType::Ready));
    channel_.formatAndSend("wireless_host ready_ipc sent={}", readySent);

    // What the hub's playback reports and stop requests change arrives with the media relay.
    const WaitEnd end = waitForStop(s_.stopEvent, s_.parentArgument, pipe_, [](const HubMessageHeader&) {}, channel_);
    channel_.formatAndSend("wireless_host wait_end reason={} error={} duration_ms={}", end.reason, end.error,
                           end.duration.count());
    return shutDown(server, callback);
}

// Expects a started server and ends it, so it may run only once for each server. The channel has
// to stay open through the log lines and be drained before the library is released.
int ConnectedHost::shutDown(void* server, AirPlayCallback& callback)
{
    channel_.sendText(HubMessageType::HostLog, "wireless_host shutdown_begin");
    const auto dlnaStart = Clock::now(); // no renderer runs in this host yet: it stops at once
    channel_.formatAndSend("wireless_host dlna_stopped duration_ms={}", millisecondsSince(dlnaStart));
    const auto airplayStart = Clock::now();
    airplay_.serverStop(server);
    channel_.formatAndSend("wireless_host airplay_stopped duration_ms={}", millisecondsSince(airplayStart));
    // Taken after serverStop, so it includes callbacks made while the server was stopping.
    channel_.sendText(HubMessageType::HostLog, callback.callbackSummary());
    channel_.sendText(HubMessageType::HostLog, channel_.ipcSummary());
    channel_.stop();
    airplay_.release();
    return HostExitCode::Ok;
}

} // namespace

int runWirelessHost(const std::vector<std::string>& arguments)
{
    const HostOptions options(arguments);
    const Settings settings = readSettings(options);
    const std::filesystem::path library = libraryPath(settings.libraryArgument);
    if (library.empty())
        return HostExitCode::LibraryUnavailable;
    // Comes before the pipe and stop event checks, so the self-test runs with neither argument
    // given.
    if (options.has("--check-runtime"))
        return runRuntimeCheck(library);
    if (settings.pipe.empty() || settings.stopEvent.empty())
        return HostExitCode::MissingPipeOrStopEvent;

    // Declared before the channel, so that on an exception the channel is destroyed first and its
    // writer never uses a dead pipe.
    platform::pipe::PipeConnection pipe;
    if (connectPipe(settings.pipe, pipe) != 0)
        return HostExitCode::PipeUnavailable;
    std::unique_ptr<PipeChannel> channel;
    try {
        channel = std::make_unique<PipeChannel>(pipe);
    } catch (const std::system_error&) {
        return HostExitCode::PipeUnavailable; // nothing can be sent without the writer
    }
    const int code = ConnectedHost(settings, library, pipe, *channel).run();
    // Joins the writer thread before the pipe is closed. run has normally stopped the channel
    // already, and a second stop does nothing.
    channel.reset();
    pipe.close();
    return code;
}

} // namespace wireless_host
