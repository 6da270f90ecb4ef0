// Host start and stop, the pipe's reader and writer threads.
#include "wireless/WirelessReceiverHub.h"

#include "api/Utf16.h"
#include "log/DiagnosticLog.h"
#include "log/LogFingerprint.h"
#include "wireless/HostCommandLine.h"
#include "wireless/HubPipeChannel.h"

#include "platform/guid.h"
#include "platform/process_info.h"
#include "platform/win32_error.h"

#include <fmt/format.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace capture {
namespace {

// The inbound side carries video, audio and URLs and gets 8 MiB; the outbound side carries just
// short control messages.
constexpr std::size_t kPipeInputBuffer = 8388608;
constexpr std::size_t kPipeOutputBuffer = 65536;

std::string utf8(const std::u16string& text)
{
    return api::toUtf8(text).value_or(std::string());
}

std::u16string utf16(const std::string& text)
{
    return api::toUtf16(text);
}

// Separates a missing file from one that cannot be examined. A path that exists but is a directory
// counts as missing.
void requireHostExecutable(const std::u16string& hostPath)
{
    std::error_code error;
    const auto status = std::filesystem::status(std::filesystem::path(utf8(hostPath)), error);
    // Errors such as denied access keep their own message; the two not-found codes fall through to
    // the plain text below.
    if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory)
        throw std::filesystem::filesystem_error(error.message(), std::filesystem::path(utf8(hostPath)), error);
    if (error || !std::filesystem::is_regular_file(status))
        throw std::runtime_error("wireless host executable is missing");
}

} // namespace

// Members are initialised in declaration order, whatever the order written here; clock_ reads
// options, which options_ moves from.
WirelessReceiverHub::WirelessReceiverHub(WirelessHubOptions options)
    : clock_(options.clock ? *options.clock : platform::systemClock()), options_(std::move(options))
{
}

// Both threads use this object, so stop() has to join them before any member is destroyed.
WirelessReceiverHub::~WirelessReceiverHub()
{
    stop();
    std::lock_guard clients(clientsMutex_);
    mediaCommands_.clear();
}

// Shares the mutex with start and stop, so a call made during either waits until it has finished.
std::u16string WirelessReceiverHub::pipeName()
{
    std::lock_guard lifecycle(lifecycleMutex_);
    return pipeName_;
}

std::u16string WirelessReceiverHub::stopEventName()
{
    std::lock_guard lifecycle(lifecycleMutex_);
    return stopEventName_;
}

// Returns a shared copy, so a thread still using the connection keeps it alive after connection_
// is reset.
std::shared_ptr<platform::pipe::PipeConnection> WirelessReceiverHub::connection()
{
    std::lock_guard lock(connectionMutex_);
    return connection_;
}

// Launches the host and the two pipe threads. If a healthy host is already running, the call
// returns without applying the new name, size or rate; stop has to come first to change them. A
// host that has exited or lost its pipe is cleaned up and replaced.
void WirelessReceiverHub::start(const std::u16string& receiverName, const std::u16string& hostPath,
                                std::uint32_t width, std::uint32_t height, std::uint32_t fps)
{
    std::lock_guard lifecycle(lifecycleMutex_);
    if (hostProcess_) {
        // A zero wait is a poll: TimedOut means the process is still alive. A live host whose
        // connection has ended is of no more use, so it is stopped as well.
        const auto alive = hostProcess_->wait(std::chrono::milliseconds(0));
        if (alive.outcome != platform::process::WaitResult::Outcome::TimedOut || connectionEnded_)
            stopLocked();
    }
    if (readerThread_.joinable() || writerThread_.joinable() || hostProcess_)
        return;
    try {
        requireHostExecutable(hostPath);
        receiverName_ = receiverName;
        hostPath_ = hostPath;
        {
            std::lock_guard clients(clientsMutex_);
            // Drops commands left by the previous host before the new one can send any.
            mediaCommands_.clear();
        }
        const auto guid = platform::guid::create();
        if (!guid)
            throw std::runtime_error("Could not generate an AirPlay IPC nonce");
        // The pipe and the event share one suffix: the process id, such as 1234, a hyphen and a
        // fresh GUID, so each start gets new names.
        const std::string suffix = fmt::format("{}-{}", platform::currentProcessId(), platform::guid::toRegistryText(*guid));
        pipeName_ = utf16("\\\\.\\pipe\\Tavrin-AirPlay-Hub-" + suffix);
        stopEventName_ = utf16("Local\\Tavrin-AirPlay-Hub-Stop-" + suffix);

        platform::pipe::PipeServerOptions pipeOptions;
        pipeOptions.inputBufferBytes = kPipeInputBuffer;
        pipeOptions.outputBufferBytes = kPipeOutputBuffer;
        // Created before the host is launched, so the pipe already exists when the host tries to
        // open it.
        if (const int error = platform::pipe::PipeServer::create(utf8(pipeName_), pipeOptions, pipe_); error != 0)
            throw std::runtime_error(fmt::format("CreateNamedPipe failed: {}", error));
        if (const int error = platform::event::NamedEvent::create(utf8(stopEventName_), stopEvent_); error != 0) {
            pipe_.close();
            // An event that already exists under this name belongs to someone else and is refused,
            // not shared.
            if (error == platform::event::AlreadyExists)
                throw std::runtime_error("AirPlay stop event name was already claimed");
            throw std::runtime_error(fmt::format("CreateEvent failed: {}", error));
        }

        HostLaunchParameters launch;
        launch.hostPath = hostPath_;
        launch.pipeName = pipeName_;
        launch.stopEventName = stopEventName_;
        launch.receiverName = receiverName_;
        launch.parentProcessId = platform::currentProcessId();
        launch.width = width;
        launch.height = height;
        launch.fps = fps;
        const std::string commandLine = utf8(buildHostCommandLine(launch));
        auto argv = platform::process::splitCommandLine<char>(commandLine);
        platform::process::LaunchOptions process;
        process.program = std::filesystem::path(utf8(hostPath_));
        // The first element of the split command line is the program itself, which is passed
        // separately, so the arguments begin at the second.
        process.arguments.assign(argv.begin() + 1, argv.end());
        process.workingDirectory = process.program.parent_path();
        try {
            hostProcess_ = platform::process::spawn(process);
        } catch (const std::system_error& error) {
            // Closed here because stopLocked, called by the outer handler, returns at once when
            // there is neither a process nor a thread.
            stopEvent_.close();
            pipe_.close();
            throw std::runtime_error(fmt::format("starting the wireless host failed: {}",
                                                 platform::win32ErrorFromErrno(error.code().value())));
        }
        // Has to be set before the reader thread starts, since acceptHost compares the pipe
        // client's process id with it.
        hostProcessId_ = static_cast<std::uint32_t>(hostProcess_->pid());
        // The flags are reset before the threads exist. A connectionEnded_ left over from the last
        // run would make writerLoop return on its first pass.
        stopping_ = false;
        ready_ = false;
        connectionEnded_ = false;
        {
            std::lock_guard outbound(outboundMutex_);
            playbackCommandId_ = stopCommandId_ = lastStoppedCommandId_ = 0;
            playbackDuration_ = playbackPosition_ = playbackRate_ = 0.0;
            playbackPending_ = stopPending_ = false;
        }
        diagnostics::log(fmt::format(
            "wireless_hub host_started pid={} receiver_fp={} capability={}x{}@{} mode=combined host_file={}",
            hostProcessId_.load(), anonymizeForLog(utf8(receiverName_)), width, height, fps,
            process.program.filename().string()));
        readerThread_ = std::jthread([this](std::stop_token stop) { readerLoop(stop); });
        writerThread_ = std::jthread([this](std::stop_token stop) { writerLoop(stop); });
    } catch (...) {
        // Undoes a partial start: if a thread cannot be created, the host and any thread already
        // running are taken down before the error goes on to the caller.
        stopLocked();
        throw;
    }
}

void WirelessReceiverHub::stop()
{
    std::lock_guard lifecycle(lifecycleMutex_);
    stopLocked();
}

// The caller holds lifecycleMutex_, and the threads are joined under it, so code run by the two
// loops must not take that mutex or the join would wait forever. With no thread and no process it
// returns without doing anything.
void WirelessReceiverHub::stopLocked()
{
    if (!readerThread_.joinable() && !writerThread_.joinable() && !hostProcess_)
        return;
    // Set before anything is cancelled, so the loops take the failures that follow as a normal
    // stop and do not log them.
    stopping_ = true;
    ready_ = false;
    // Asked first, so a client accepted while the pipe is being cancelled is given up at once.
    if (readerThread_.joinable())
        readerThread_.request_stop();
    // Signals the host to leave by itself; it is killed further down if it has not done so in
    // time.
    if (stopEvent_.isOpen())
        stopEvent_.set();
    if (writerThread_.joinable())
        writerThread_.request_stop();
    if (auto current = connection())
        current->cancel(); // wakes a blocked write as well as the reader
    outboundSignal_.notify_all();
    // Wakes acceptHost when no host has connected yet, a case in which there is no connection to
    // cancel.
    pipe_.cancel();
    if (readerThread_.joinable())
        readerThread_.join();
    if (writerThread_.joinable())
        writerThread_.join();
    if (hostProcess_) {
        using Outcome = platform::process::WaitResult::Outcome;
        // The host gets hostExitWait to exit after the event. When that runs out it is killed and
        // given afterKillWait to disappear.
        if (hostProcess_->wait(options_.hostExitWait).outcome == Outcome::TimedOut) {
            hostProcess_->kill();
            hostProcess_->wait(options_.afterKillWait);
        }
        hostProcess_.reset();
    }
    hostProcessId_ = 0;
    stopEvent_.close();
    {
        std::lock_guard lock(connectionMutex_);
        connection_.reset();
    }
    pipe_.close();
    // Comes after the reader has been joined, because an audio frame still being dispatched could
    // mark a sender connected again.
    disconnectAllClients();
    diagnostics::log("wireless_hub stopped");
}

// True while the host process is alive and its connection has not ended. That includes the time
// before the host has connected, which isReady tells apart.
bool WirelessReceiverHub::isRunning()
{
    std::lock_guard lifecycle(lifecycleMutex_);
    return hostProcess_ && !connectionEnded_
        && hostProcess_->wait(std::chrono::milliseconds(0)).outcome == platform::process::WaitResult::Outcome::TimedOut;
}

// Waits until the launched host itself connects. A client with another process id is logged,
// closed and followed by a new wait, so it cannot take the host's place.
bool WirelessReceiverHub::acceptHost(std::stop_token stop)
{
    const std::uint32_t expected = hostProcessId_;
    for (;;) {
        if (stop.stop_requested())
            return false;
        auto candidate = std::make_shared<platform::pipe::PipeConnection>();
        if (pipe_.waitForClient(*candidate) != 0)
            return false;
        const auto peer = candidate->peer();
        // A client whose identity cannot be read is treated as a mismatch and logged with pid 0.
        if (peer && peer->processId == expected) {
            {
                std::lock_guard lock(connectionMutex_);
                connection_ = std::move(candidate);
            }
            // Checked again because stopLocked may have looked for a connection just before this
            // one was stored and so not cancelled it. It requests the stop first, so the request
            // is visible here.
            return !stop.stop_requested();
        }
        diagnostics::log(fmt::format("wireless_hub rejected pipe client pid={} expected={}",
                                     peer ? peer->processId : 0, expected));
        candidate->close();
    }
}

// Called by either loop when its side fails, and harmless to repeat. Setting the flag lets the
// writer leave when the reader ends, and makes the next start replace the host.
void WirelessReceiverHub::endConnection()
{
    ready_ = false;
    connectionEnded_ = true;
    {
        // Taken so the writer cannot miss the flag between its check and its wait.
        std::lock_guard outbound(outboundMutex_);
    }
    outboundSignal_.notify_all();
}

// Body of the reader thread: accepts the host, then reads a header and its payload and dispatches
// them, one message at a time. A failed read ends the loop quietly, while a malformed message
// throws and is logged.
void WirelessReceiverHub::readerLoop(std::stop_token stop)
{
    try {
        if (hostProcessId_ == 0 || !acceptHost(stop))
            throw std::runtime_error("wireless host could not connect");
        diagnostics::log("wireless_hub pipe_connected");
        // The channel refers to the connection object, so this local pointer has to outlive it.
        const auto pipe = connection();
        hub::PipeByteChannel channel(*pipe);
        std::vector<std::uint8_t> payload;
        while (!stop.stop_requested()) {
            HubMessageHeader header;
            if (!hub::readHeader(channel, header))
                break;
            // Comes before payloadLength is used to size the buffer, so a header that fails the
            // check causes no allocation.
            if (!hub::isAcceptableHeaderFromHost(header))
                throw std::runtime_error("invalid wireless IPC message");
            // The buffer is reused for each message, so the span given to dispatchMessage is valid
            // just until the next one is read.
            payload.resize(header.payloadLength);
            if (!hub::readExact(channel, payload))
                break;
            dispatchMessage(header, payload);
        }
    } catch (const std::exception& error) {
        if (!stopping_)
            diagnostics::log(fmt::format("wireless_hub error: {}", error.what()));
    }
    endConnection();
    // During a stop this is left to stopLocked, which does it after joining this thread.
    if (!stopping_)
        disconnectAllClients();
}

// Body of the writer thread: sends one pending message per pass and leaves on a stop request, an
// ended connection or a failed write.
void WirelessReceiverHub::writerLoop(std::stop_token stop)
{
    while (!stop.stop_requested()) {
        HubMessageHeader header;
        bool stopRequest = false;
        {
            std::unique_lock outbound(outboundMutex_);
            const bool woken = outboundSignal_.wait(outbound, stop, [this] {
                return playbackPending_ || stopPending_ || connectionEnded_;
            });
            // The wait gives false when a stop was requested with nothing pending. An ended
            // connection also leaves at once, giving up what is still queued.
            if (!woken || connectionEnded_)
                return;
            // A stop request goes first. If a report for another command is pending too, it stays
            // marked and is sent on the next pass.
            if (stopPending_) {
                stopPending_ = false;
                stopRequest = true;
                header = hub::makeHeader(HubMessageType::MediaStopRequest);
                header.commandId = stopCommandId_;
            } else {
                // Cleared under the lock while the values are copied, so a report that arrives
                // during the write sets it again and gets its own pass.
                playbackPending_ = false;
                header = hub::makeHeader(HubMessageType::PlaybackState);
                header.commandId = playbackCommandId_;
                header.duration = playbackDuration_;
                header.position = playbackPosition_;
                header.rate = playbackRate_;
            }
        }
        bool written = false;
        {
            // outboundMutex_ has been released by now, so a slow pipe does not block callers of
            // setPlaybackState or queueMediaStop.
            std::lock_guard write(pipeWriteMutex_);
            if (auto pipe = connection()) {
                hub::PipeByteChannel channel(*pipe);
                written = hub::writeMessage(channel, header);
            }
        }
        if (!written) {
            if (!stopping_)
                diagnostics::log("wireless_hub playback writer disconnected");
            endConnection();
            return;
        }
        // The braces copy the id out of the packed header, because the formatting call binds
        // references.
        if (stopRequest)
            diagnostics::log(fmt::format("wireless_hub media_stop_request sent command={}", std::uint64_t{header.commandId}));
    }
}

} // namespace capture
