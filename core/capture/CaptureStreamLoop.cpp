// The second half of a capture run: one loop on the run thread that reads the bulk IN endpoint,
// waits for the phone's PING, feeds the stream session, hands video to the worker and audio to
// the session, keeps the status current, restarts a silent stream over the open endpoint and
// tears the USB side down when the stop token fires.
#include "capture/CaptureFailure.h"
#include "capture/CaptureRunHandover.h"
#include "capture/CaptureRunTeardown.h"
#include "capture/CaptureSession.h"
#include "capture/FourCC.h"
#include "capture/QuickTimeMessages.h"
#include "capture/VideoQueue.h"
#include "capture/VideoWorker.h"
#include "device/AppleUsbDeviceTree.h"
#include "log/DiagnosticLog.h"
#include "media/DecodedFrame.h"
#include "media/SequenceHeader.h"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>

namespace capture {
namespace {

using namespace std::chrono_literals;
using Time = platform::Clock::MonotonicTime;

// Drives a live stream from one thread and passes video samples through a queue to a worker
// thread. Each turn checks for a stop, a worker failure and pending restarts before it reads, then
// turns the bytes into packets, replies and samples. Silence is met in steps: a repeated ping, a
// restart over the open connection, and at last an exception. The worker shares the queue, a
// generation counter, an orientation flag and a failure record with the loop, and is joined before
// the loop returns or rethrows.
constexpr std::uint32_t kReadTimeoutMs = 250;
constexpr std::uint32_t kWriteTimeoutMs = 1000;
// Counted from the start of the loop, and again from each fast reconnect whose ping was sent.
constexpr auto kPingDeadline = 8000ms;
// The single extra ping goes out about one second into the handshake, which leaves some seven of
// the eight seconds for an answer.
constexpr auto kRecoveryDelay = 1000ms;
constexpr auto kFirstFrameLimit = 12s;
constexpr auto kFrameRateInterval = 500ms;
constexpr auto kActivityLogInterval = 2s;
constexpr auto kHandshakeLogInterval = 1000ms;
constexpr auto kAudioRecent = 3s;
constexpr auto kDisplayReleaseWait = 1200ms;
// Both reconnect limits must stay below the media limit. Otherwise the run would end before a
// restart had been tried.
constexpr std::int64_t kReconnectVideoSilenceMs = 2500;
constexpr std::int64_t kReconnectVideoOnlySilenceMs = 5000;
constexpr std::int64_t kMediaSilenceLimitMs = 10000;

std::string hexOf(std::span<const std::uint8_t> bytes)
{
    std::string text;
    // Two digits per byte: the bytes 0x0a and 0xff give "0aff".
    text.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes)
        text += fmt::format("{:02x}", byte);
    return text;
}

// Keyframe test on the sample's NAL units, sample by sample when the size list has one entry
// per sample.
bool containsKeyframe(const std::optional<media::FormatDescription>& format, const media::SampleBuffer& sample)
{
    // An exception from the parser reads as "no keyframe", so a malformed sample cannot end the
    // run from here.
    try {
        if (!format || !format->isVideo() || format->nalLengthSize < 1 || format->nalLengthSize > 4)
            return false;
        const std::vector<std::uint8_t>& payload = sample.sampleData;
        // With fewer than two samples, or a size list that does not match the count, the payload
        // is tested as one piece.
        if (sample.sampleCount < 2 || sample.sampleSizes.size() != sample.sampleCount)
            return media::sampleContainsKeyframe(*format, payload);
        std::uint64_t offset = 0;
        for (std::uint32_t size : sample.sampleSizes) {
            // Sizes that run past the payload end the search. With sizes 100 and 200 and a payload
            // of 250 bytes, the second sample would end at 300, so the answer is false unless the
            // first was a keyframe.
            if (offset + size > payload.size())
                return false;
            if (media::sampleContainsKeyframe(*format, std::span(payload).subspan(offset, size)))
                return true;
            offset += size;
        }
    } catch (...) {
    }
    return false;
}

// The session as the video worker sees it.
class SessionVideoSink final : public VideoWorkerSession {
public:
    explicit SessionVideoSink(CaptureSession& session) : session_(session) {}
    DecoderSwitchState& decoderSwitch() override { return session_.decoderSwitch(); }
    std::u16string_view productType() const override { return session_.productType(); }
    void updateVideoStatus(const std::function<void(PublishedVideoStatus&)>& change) override
    {
        session_.updateStatus([&](CaptureSessionStatus& status, std::shared_ptr<const media::DecodedFrame>& latest,
                                  bool&) {
            PublishedVideoStatus view{latest, status.width, status.height, status.latencyMs};
            change(view);
        });
    }
    // Changes only the flag. The status message that depends on it is rewritten when the next
    // media sample arrives.
    void setProtectedContent(bool detected) override
    {
        session_.updateStatus([&](CaptureSessionStatus&, std::shared_ptr<const media::DecodedFrame>&,
                                  bool& protectedContent) { protectedContent = detected; });
    }

private:
    CaptureSession& session_;
};

// Lives for one run on the run thread and holds references, so the session and the run context
// must outlive it. Its timers and counters have no lock because only the run thread touches them.
class CaptureStreamLoop {
public:
    CaptureStreamLoop(CaptureSession& session, CaptureRunContext& run, std::stop_token stop)
        : session_(session), run_(run), stop_(std::move(stop)), clock_(*session.services().clock), sink_(session)
    {
    }

    void run();

private:
    // A time that is unset or lies in the future gives 0, so "never happened" looks like "no
    // silence". Callers that must tell the two apart test the optional first.
    std::int64_t msSince(std::optional<Time> time, Time now) const
    {
        if (!time || *time > now)
            return 0;
        return std::chrono::duration_cast<std::chrono::milliseconds>(now - *time).count();
    }
    // Goes negative once the deadline has passed; the result is used in log lines only.
    static std::int64_t millisecondsUntil(Time deadline, Time now)
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    }
    std::uint64_t steadyNanoseconds(Time time) const
    {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count());
    }
    // False whenever native mode is off, so the video-only silence limit then applies without
    // exception.
    bool orientationCurrent(Time now) const
    {
        return nativeMode_.load()
            && run_.orientationObserver.orientationAt(static_cast<std::int64_t>(steadyNanoseconds(now))).has_value();
    }
    void write(const std::vector<std::uint8_t>& packet) { run_.connection->write(packet, kWriteTimeoutMs); }

    void startWorker();
    void stopWorker();
    void stopPath();
    void checkNativeMode(Time now);
    void completeDisplayReconfigure(Time now);
    void logActivity(Time now);
    void performFastReconnect();
    void requestFastReconnectIfSilent(Time now);
    void classifyMediaSilence(Time now);
    void fallBackFromNativeAirplay(Time now);
    // True when the turn must begin again (the native fallback just ran).
    bool watchFirstFrame(Time now);
    void handleEmptyRead(Time now);
    void handlePackets(std::span<const std::uint8_t> bytes);
    void handlePacket(const QuickTimePacket& packet);
    void queueVideo(media::SampleBuffer sample, Time now);
    void handleAudio(const media::SampleBuffer& sample, Time now);
    void mediaArrived(bool video, Time now);

    CaptureSession& session_;
    CaptureRunContext& run_;
    std::stop_token stop_;
    platform::Clock& clock_;
    SessionVideoSink sink_;

    std::uint64_t readCalls_ = 0, readBytes_ = 0, emptyReads_ = 0;
    Time loopStart_{};
    Time pingDeadline_{}, recoveryDeadline_{};
    bool recoveryAttempted_ = false;
    // Unset until the first event of its kind. Video silence is not judged before a first sample;
    // until then the first-frame watch does that work.
    std::optional<Time> lastVideo_, lastMedia_, lastAudio_, firstFrameWatch_;
    std::optional<Time> lastActivityLog_, lastHandshakeLog_;
    Time frameRateBaseline_{};
    std::uint64_t frameRateBaselineCount_ = 0;
    std::optional<media::FormatDescription> lastVideoFormat_;

    // Set with a reconnect request and cleared by the next media sample, so one silence leads to
    // one request, even if the restart fails to send.
    bool fastReconnectInProgress_ = false;
    std::uint32_t fastReconnectAttempts_ = 0;
    std::atomic<bool> fastReconnectRequested_{false};
    std::atomic<bool> orientationMissing_{false};
    std::atomic<bool> nativeMode_{false};
    // Kept for the whole run: a renderer that failed once is not tried again after a fast
    // reconnect.
    bool audioOutputDisabled_ = false;
    // The wait between asking for a new display and restarting video. It ends with the phone's
    // release message or at the deadline, whichever comes first.
    struct DisplayReconfigure {
        bool pending = false;
        bool releaseSeen = false;
        Time deadline{};
    } reconfigure_;
    // While set, arriving video samples are dropped, because they may still belong to the old
    // display.
    bool nativeFallbackPending_ = false;

    VideoSampleQueue queue_;
    std::atomic<std::uint32_t> fastReconnectGeneration_{0};
    VideoWorkerFailure workerFailure_;
    // Last: joined before the queue it reads goes.
    std::jthread worker_;
};

void CaptureStreamLoop::startWorker()
{
    VideoWorkerOptions options;
    options.deviceFingerprint = run_.deviceFingerprint;
    options.clock = &clock_;
    // The thread uses this object and several of its members by reference, so it must be joined
    // before they are destroyed. The options are copied into it.
    worker_ = std::jthread([this, options](std::stop_token stop) {
        runVideoWorker(stop, sink_, {queue_, fastReconnectGeneration_, orientationMissing_, workerFailure_}, options);
    });
}

// May run twice, for example when teardown throws after the stop path has already joined the
// worker; the joinable test makes the second call harmless.
void CaptureStreamLoop::stopWorker()
{
    worker_.request_stop();
    // Wakes a worker that waits for samples, so that it can notice the stop while the queue is
    // empty.
    queue_.wake.notify_all();
    if (worker_.joinable())
        worker_.join();
}

void CaptureStreamLoop::run()
{
    nativeMode_.store(run_.nativeAirPlayMode);
    startWorker();
    const Time start = clock_.monotonicNow();
    loopStart_ = start;
    pingDeadline_ = start + kPingDeadline;
    recoveryDeadline_ = start + kRecoveryDelay;
    frameRateBaseline_ = start;
    try {
        while (true) {
            // Tested once per turn. The read below is given a timeout of 250 ms, so an idle stream
            // notices a stop at about that delay.
            if (stop_.stop_requested()) {
                stopPath();
                return;
            }
            // The worker cannot throw into this thread. Its failure is picked up here and again
            // after the read, so that a failure during the wait is not left for the next turn.
            rethrowVideoWorkerFailure(workerFailure_);
            Time now = clock_.monotonicNow();
            checkNativeMode(now);
            completeDisplayReconfigure(now);
            logActivity(now);
            // The request was made after the previous turn's packets were handled. Restarting
            // here, before the read, means that no bytes of the old stream are still being worked
            // on when the assembler is cleared.
            if (fastReconnectRequested_.exchange(false))
                performFastReconnect();

            const std::size_t count = run_.connection->read(run_.readBuffer, kReadTimeoutMs);
            ++readCalls_;
            readBytes_ += count;
            emptyReads_ += count == 0 ? 1 : 0;
            // The time is taken again because the read may have waited; the older value would make
            // the silences and deadlines below look shorter.
            now = clock_.monotonicNow();
            const bool waitingForPing = run_.streamSession->state() == QuickTimeStreamState::StreamInitial;
            if (waitingForPing) {
                if (!lastHandshakeLog_ || now - *lastHandshakeLog_ >= kHandshakeLogInterval) {
                    lastHandshakeLog_ = now;
                    diagnostics::log(fmt::format(
                        "quicktime_handshake_progress device_fp={} loop_ms={} state=WaitingForPing read_calls={} "
                        "read_bytes={} read_empty={} recovery_attempted={} ping_deadline_in_ms={} "
                        "recovery_deadline_in_ms={} newly_activated_libusb0={} video_frames={} audio_packets={}",
                        run_.deviceFingerprint, msSince(loopStart_, now), readCalls_, readBytes_, emptyReads_,
                        recoveryAttempted_, millisecondsUntil(pingDeadline_, now),
                        millisecondsUntil(recoveryDeadline_, now),
                        run_.newlyActivated, run_.streamSession->videoSamples(), run_.streamSession->audioPackets()));
                }
                if (count > 0)
                    diagnostics::log(fmt::format("quicktime_handshake_rx device_fp={} bytes={} first32_hex={} "
                                                 "read_calls={} previous_empty={}",
                                                 run_.deviceFingerprint, count,
                                                 hexOf(std::span(run_.readBuffer).first(std::min<std::size_t>(count, 32))),
                                                 readCalls_, emptyReads_));
            }
            rethrowVideoWorkerFailure(workerFailure_);
            if (watchFirstFrame(now))
                continue;
            if (count == 0) {
                handleEmptyRead(now);
                continue;
            }
            handlePackets(std::span(run_.readBuffer).first(count));
            now = clock_.monotonicNow();
            requestFastReconnectIfSilent(now);
            classifyMediaSilence(now);
        }
    } catch (...) {
        // Taken before the worker is told to stop, so that a failure recorded while it winds down
        // is not reported as the cause of this exception.
        run_.videoWorkerFailed = workerFailure_.hasFailed();
        stopWorker();
        throw;
    }
}

void CaptureStreamLoop::stopPath()
{
    // The worker goes first, so that it no longer publishes frames or status while the USB side is
    // torn down.
    stopWorker();
    const bool normal = tearDownCaptureRun(session_, run_, true);
    diagnostics::log("capture_run stop path");
    // Published only when the teardown reports a normal end; otherwise this path leaves the status
    // as it is.
    if (normal)
        session_.setState(CaptureSessionState::Stopped, u"投屏已停止");
}

void CaptureStreamLoop::checkNativeMode(Time now)
{
    // The exchange comes first so that the flag is consumed even when native mode is already off.
    // In that case the fallback returns at once.
    if (orientationMissing_.exchange(false) || (nativeMode_.load() && !orientationCurrent(now)))
        fallBackFromNativeAirplay(now);
}

void CaptureStreamLoop::completeDisplayReconfigure(Time now)
{
    // Without a release message this holds video back for 1200 ms from the request and then goes
    // on anyway.
    if (!reconfigure_.pending || (!reconfigure_.releaseSeen && now < reconfigure_.deadline))
        return;
    for (const auto& message : run_.streamSession->videoRestartMessages())
        write(message);
    diagnostics::log(fmt::format("display reconfigure complete release_seen={} native_fallback={}",
                                 reconfigure_.releaseSeen, nativeFallbackPending_));
    reconfigure_ = {};
    nativeFallbackPending_ = false;
    firstFrameWatch_.reset();
    // Restarts the video silence clock. The time spent on the new display would otherwise count
    // towards a fast reconnect.
    lastVideo_ = now;
}

void CaptureStreamLoop::logActivity(Time now)
{
    if (lastActivityLog_ && now - *lastActivityLog_ < kActivityLogInterval)
        return;
    lastActivityLog_ = now;
    const QuickTimeSession& stream = *run_.streamSession;
    // Gives -1 for a sample that never came, which an age of 0 would hide.
    const auto age = [&](std::optional<Time> time) -> std::int64_t { return time ? msSince(time, now) : -1; };
    diagnostics::log(fmt::format("stream_activity video_frames={} audio_packets={} need_sent={} reply_received={} "
                                 "video_age_ms={} audio_age_ms={} video_silence_ms={} media_silence_ms={}",
                                 stream.videoSamples(), stream.audioPackets(), stream.needCount(),
                                 stream.repliesReceived(), age(stream.lastVideoSampleTime()),
                                 age(stream.lastAudioPacketTime()), msSince(lastVideo_, now),
                                 msSince(lastMedia_, now)));
}

void CaptureStreamLoop::requestFastReconnectIfSilent(Time now)
{
    if (reconfigure_.pending || !lastVideo_)
        return;
    const std::int64_t videoSilence = msSince(lastVideo_, now);
    if (videoSilence < kReconnectVideoSilenceMs)
        return;
    const std::int64_t mediaSilence = msSince(lastMedia_, now);
    // Two cases start a restart. With no media at all, 2500 ms is enough. With audio still
    // arriving, video must be silent for 5000 ms, and a current native orientation blocks even
    // that. For example, 3000 ms without video but with recent audio does nothing.
    const bool trigger = (!orientationCurrent(now) && videoSilence >= kReconnectVideoOnlySilenceMs)
        || mediaSilence >= kReconnectVideoSilenceMs;
    if (!trigger || fastReconnectInProgress_)
        return;
    // This only marks the restart and publishes the waiting state; the USB work is done at the top
    // of the next turn.
    fastReconnectInProgress_ = true;
    ++fastReconnectAttempts_;
    fastReconnectRequested_.store(true);
    session_.updateStatus([](CaptureSessionStatus& status, std::shared_ptr<const media::DecodedFrame>&,
                             bool& protectedContent) {
        protectedContent = false;
        status.framesPerSecond = 0;
        status.state = static_cast<std::uint32_t>(CaptureSessionState::AwaitingPing);
        status.failureKind = status.failureStage = 0;
        status.errorCode = 0;
        status.message = u"画面帧率不可用，正在重新连接投屏";
    });
    diagnostics::log(fmt::format("quicktime_fast_reconnect requested=frame_rate_unavailable attempt={} "
                                 "video_silence_ms={} media_silence_ms={} usb_configuration=retained",
                                 fastReconnectAttempts_, videoSilence, mediaSilence));
}

void CaptureStreamLoop::performFastReconnect()
{
    // Samples are moved out under the lock and destroyed after it, so the worker does not wait
    // while large buffers are freed. The native fallback does the same.
    std::deque<VideoQueueItem> flushed;
    {
        std::lock_guard lock(queue_.mutex);
        flushed = queue_.clearLocked();
    }
    queue_.wake.notify_all();
    fastReconnectGeneration_.fetch_add(1);
    flushed.clear();
    session_.resetAudioOutput();
    // The same mutex guards the abort hook, so the quiesce and a change of that hook cannot
    // overlap.
    session_.withConnectionLock([&] { run_.connection->quiesce(); });
    // Drops any half-received packet; its bytes would otherwise be joined to the first bytes of
    // the restarted stream.
    run_.assembler.clear();
    run_.streamSession->reset();
    const Time now = clock_.monotonicNow();
    frameRateBaseline_ = now;
    // Must go back together with the stream's reset. A baseline above the sample counter would
    // wrap the unsigned subtraction in mediaArrived and show a huge frame rate.
    frameRateBaselineCount_ = 0;
    session_.updateStatus([](CaptureSessionStatus& status, std::shared_ptr<const media::DecodedFrame>&, bool&) {
        status.framesPerSecond = 0;
    });
    try {
        run_.connection->controlKick();
        write(buildPingPacket());
    } catch (const std::exception& error) {
        diagnostics::logWithLevel(diagnostics::Warn, "usb",
                                  fmt::format("quicktime_fast_reconnect send_failed={} usb_configuration=retained",
                                              error.what()));
        // The silence clocks and the ping deadline are not renewed after a failed send, so the
        // limits already running keep counting.
        return;
    }
    // Gives the restarted stream a full set of limits, counted from now instead of from the last
    // real sample.
    lastMedia_ = lastVideo_ = now;
    firstFrameWatch_.reset();
    // The ping has just been sent, so the handshake's own extra ping must not follow a second
    // later.
    recoveryAttempted_ = true;
    pingDeadline_ = now + kPingDeadline;
    recoveryDeadline_ = now + kRecoveryDelay;
    diagnostics::log("quicktime_fast_reconnect sent=true usb_configuration=retained");
}

void CaptureStreamLoop::classifyMediaSilence(Time now)
{
    // After a fast reconnect that was sent, the ten seconds count from the restart. Before the
    // first sample there is nothing to measure, and the ping and first-frame limits apply.
    if (!lastMedia_ || msSince(lastMedia_, now) < kMediaSilenceLimitMs)
        return;
    // Whether the phone is still present decides the cause: present means that the projection was
    // closed on its side, absent means that it was disconnected.
    const bool present = transport::isDeviceStarted(session_.udid());
    run_.progress = present ? CaptureProgress{CaptureFailureKind::SystemClosed, CaptureFailureStage::VideoStream,
                                              progress::kSystemClosed}
                            : CaptureProgress{CaptureFailureKind::DeviceDisconnected, CaptureFailureStage::VideoStream,
                                              progress::kDeviceDisconnected};
    run_.systemClosed = present;
    diagnostics::logWithLevel(diagnostics::Warn, "capture",
                              fmt::format("streaming_media_silence device_fp={} elapsed_ms={} video_frames={} "
                                          "audio_packets={} usb_parent_present={} classification={}",
                                          run_.deviceFingerprint, msSince(lastMedia_, now),
                                          run_.streamSession->videoSamples(), run_.streamSession->audioPackets(),
                                          present, present ? "system_closed" : "device_disconnected"));
    const char* text = present ? failure_text::kSystemClosed : failure_text::kDeviceDisappeared;
    // Only the closed case publishes its error here. A disconnect leaves through the exception,
    // with its cause in the run's progress record.
    if (present)
        session_.setError(run_.progress.kind, run_.progress.stage, run_.progress.code, utf8ToWide(text));
    throw std::runtime_error(text);
}

void CaptureStreamLoop::fallBackFromNativeAirplay(Time now)
{
    // Runs once per run, however many triggers meet: the first caller switches the mode off and
    // later ones return.
    if (!nativeMode_.exchange(false))
        return;
    QuickTimeSessionConfig& config = run_.displayRequest.config;
    config.stevenote = false;
    // Asks for a square of the longer side, so a picture of either orientation fits: 1920 by 1080
    // becomes 1920 by 1920.
    const std::uint32_t side = std::max(config.displayWidth, config.displayHeight);
    config.displayWidth = config.displayHeight = side;
    std::deque<VideoQueueItem> flushed;
    {
        std::lock_guard lock(queue_.mutex);
        flushed = queue_.clearLocked();
    }
    fastReconnectGeneration_.fetch_add(1);
    flushed.clear();
    for (const auto& message : run_.streamSession->reconfigureDisplay(side, side))
        write(message);
    nativeFallbackPending_ = true;
    // Starts the release wait. Until completeDisplayReconfigure ends it, fast reconnects are held
    // back as well.
    reconfigure_ = {true, false, now + kDisplayReleaseWait};
    firstFrameWatch_.reset();
    diagnostics::log("usb_projection native_airplay=false fallback=orientation_or_video_unavailable "
                     "usb_configuration=retained");
}

// The watch starts on the first turn that is past the handshake and still has no video. A native
// run without video falls back after 12 s, has up to about 1.2 s for the new display, and fails
// roughly 12 s after that. Other runs fail at the first 12 s.
bool CaptureStreamLoop::watchFirstFrame(Time now)
{
    const QuickTimeSession& stream = *run_.streamSession;
    if (stream.state() == QuickTimeStreamState::StreamInitial || stream.videoSamples() != 0)
        return false;
    if (!firstFrameWatch_)
        firstFrameWatch_ = now;
    if (now - *firstFrameWatch_ < kFirstFrameLimit)
        return false;
    if (nativeMode_.load()) {
        fallBackFromNativeAirplay(now);
        return true;
    }
    run_.progress = {CaptureFailureKind::NoVideoFrames, CaptureFailureStage::VideoStream, progress::kNoVideoFrames};
    throw std::runtime_error(failure_text::kNoVideo);
}

void CaptureStreamLoop::handleEmptyRead(Time now)
{
    // Neither check acts before its first sample has arrived, so during the first handshake both
    // fall through to the ping logic.
    requestFastReconnectIfSilent(now);
    classifyMediaSilence(now);
    if (run_.streamSession->state() != QuickTimeStreamState::StreamInitial)
        return;
    if (!recoveryAttempted_ && now >= recoveryDeadline_) {
        // Set before the send, so a send that fails is logged and not repeated; the ping deadline
        // then decides.
        recoveryAttempted_ = true;
        // The control kick is added only for a configuration that this run has newly activated.
        const bool kick = run_.newlyActivated;
        try {
            if (kick)
                run_.connection->controlKick();
            write(buildPingPacket());
            diagnostics::log(fmt::format("quicktime_handshake recovery_sent=true control_kick={}", kick));
        } catch (const std::exception& error) {
            diagnostics::logWithLevel(diagnostics::Warn, "usb",
                                      fmt::format("quicktime_handshake recovery_error={} control_kick={}",
                                                  error.what(), kick));
        }
    }
    // Tested only after an empty read, so a phone whose bytes keep coming is not cut off here.
    if (now >= pingDeadline_) {
        diagnostics::log(fmt::format("quicktime_handshake_abort device_fp={} reason=ping_deadline loop_ms={} "
                                     "read_calls={} read_bytes={} read_empty={} newly_activated_libusb0={}",
                                     run_.deviceFingerprint, msSince(loopStart_, now), readCalls_, readBytes_,
                                     emptyReads_, run_.newlyActivated));
        throw std::runtime_error(failure_text::kNoPing);
    }
}

void CaptureStreamLoop::handlePackets(std::span<const std::uint8_t> bytes)
{
    // A read need not match packet borders: it may complete no packet, one or several.
    for (const QuickTimePacket& packet : run_.assembler.push(bytes))
        handlePacket(packet);
}

void CaptureStreamLoop::handlePacket(const QuickTimePacket& packet)
{
    if (packet.kind == QuickTimePacketKind::Asyn) {
        // The release message counts only while a display change is pending; at other times it
        // just goes on to the stream session.
        if (reconfigure_.pending && packet.subtype == fourCC("rels")) {
            reconfigure_.releaseSeen = true;
            diagnostics::log("display reconfigure release acknowledged");
        }
        if (packet.subtype == fourCC("sprp"))
            diagnostics::log(fmt::format("async_sprp bytes={} hex={}", packet.body.size(),
                                         hexOf(std::span(packet.body).first(std::min<std::size_t>(packet.body.size(), 96)))));
    }
    // Kept from before the call, because leaving the initial state is what shows that the ping
    // arrived.
    const QuickTimeStreamState before = run_.streamSession->state();
    QuickTimeHandleResult result = run_.streamSession->handlePacket(packet);
    if (result.streamState != before)
        diagnostics::log(fmt::format("quicktime_protocol_state device_fp={} from={} to={} video_frames={} "
                                     "audio_packets={}",
                                     run_.deviceFingerprint, static_cast<std::uint32_t>(before),
                                     static_cast<std::uint32_t>(result.streamState),
                                     run_.streamSession->videoSamples(), run_.streamSession->audioPackets()));
    if (result.streamState == QuickTimeStreamState::StreamFailed)
        throw std::runtime_error(result.note);
    if (before == QuickTimeStreamState::StreamInitial && result.streamState != QuickTimeStreamState::StreamInitial)
        run_.pingReceived = true;
    // Replies go out before samples are queued. A worker failure rethrown by queueVideo then
    // cannot keep this packet's replies from the phone.
    for (const auto& reply : result.replies)
        write(reply);
    const Time now = clock_.monotonicNow();
    // A sample dropped here does not count as media either, so it renews no silence clock. Audio
    // goes on as usual during the fallback.
    if (result.videoSample && !nativeFallbackPending_) {
        queueVideo(std::move(*result.videoSample), now);
        mediaArrived(true, now);
    }
    if (result.audioSample) {
        handleAudio(*result.audioSample, now);
        mediaArrived(false, now);
    }
}

void CaptureStreamLoop::queueVideo(media::SampleBuffer sample, Time now)
{
    // Set before queueing, so that a worker failure rethrown below finds the decoder stage already
    // recorded.
    run_.progress = {CaptureFailureKind::VideoStream, CaptureFailureStage::Decoder, progress::kVideoDecoding};
    if (sample.formatDescription && sample.formatDescription->isVideo())
        lastVideoFormat_ = sample.formatDescription;
    VideoQueueItem item;
    // A sample may come without a description, in which case the last video format seen applies to
    // it.
    item.format = sample.formatDescription ? sample.formatDescription : lastVideoFormat_;
    item.arrivalTime = steadyNanoseconds(now);
    item.nativeOrientation = nativeMode_.load();
    // In native mode the orientation is looked up for the moment of arrival, on the same steady
    // nanosecond scale. Otherwise the sample's own attachment is used, and only in projection mode
    // 1; other modes leave the field at its default.
    if (item.nativeOrientation)
        item.orientation = run_.orientationObserver.orientationAt(static_cast<std::int64_t>(item.arrivalTime));
    else if (session_.settings().usbProjectionMode == 1)
        item.orientation = quarterTurnsFromAttachment(sample.orientation);
    const bool keyframe = containsKeyframe(item.format, sample);
    // The size and the keyframe test must come before the sample is moved into the item, which
    // leaves the original empty.
    const std::uint64_t size = sample.sampleData.size();
    item.sample = std::move(sample);

    std::deque<VideoQueueItem> flushed;
    std::optional<VideoQueueDecision> decision;
    bool appended = false;
    bool wasWaiting = false;
    std::uint64_t depth = 0, queuedBytes = 0;
    {
        std::lock_guard lock(queue_.mutex);
        // After a stop or a worker failure nothing is admitted. The decision stays empty, so
        // nothing is logged and the worker is not woken.
        if (!stop_.stop_requested() && !workerFailure_.hasFailed()) {
            // Read before the admission call, which may change it; the recovery log line needs the
            // earlier value.
            wasWaiting = queue_.admission.waitingForKeyframe;
            decision = admitVideoSample(queue_.admission, queue_.items.size(), queue_.queuedBytes, size, keyframe);
            const VideoQueueDecisionKind kind = decision->decision;
            // Both outcomes discard the backlog. With 30 samples queued, an overflow drop leaves 0
            // and loses the incoming sample too, while a keyframe recovery leaves 1: the incoming
            // keyframe, marked to reset the decoder.
            if (kind == VideoQueueDecisionKind::OverflowDrop || kind == VideoQueueDecisionKind::KeyframeRecovery) {
                flushed.swap(queue_.items);
                queue_.queuedBytes = 0;
            }
            if (kind == VideoQueueDecisionKind::Enqueue || kind == VideoQueueDecisionKind::KeyframeRecovery) {
                item.decoderReset = kind == VideoQueueDecisionKind::KeyframeRecovery;
                queue_.items.push_back(std::move(item));
                // The byte total must always match the queued items, because the admission test
                // above relies on it.
                queue_.queuedBytes += size;
                appended = true;
            }
            depth = queue_.items.size();
            queuedBytes = queue_.queuedBytes;
        }
    }
    // The discarded samples are freed here, after the lock is gone.
    flushed.clear();
    rethrowVideoWorkerFailure(workerFailure_);
    if (decision) {
        if (decision->overflowStarted)
            diagnostics::log(fmt::format("video_queue overflow action=drop_until_keyframe incoming_bytes={} "
                                         "dropped_samples={} dropped_bytes={}",
                                         size, decision->droppedSamples, decision->droppedBytes));
        else if (decision->decision == VideoQueueDecisionKind::KeyframeRecovery)
            diagnostics::log(fmt::format("video_queue recovery={} action=decoder_reset depth={} bytes={} "
                                         "dropped_samples={} dropped_bytes={}",
                                         wasWaiting ? "keyframe" : "overflow_keyframe", depth, queuedBytes,
                                         decision->droppedSamples, decision->droppedBytes));
        else if (decision->decision == VideoQueueDecisionKind::DropUntilKeyframe
                 && (decision->droppedSamples < 4 || decision->droppedSamples % 60 == 0))
            diagnostics::log(fmt::format("video_queue dropping_until_keyframe dropped_samples={} dropped_bytes={}",
                                         decision->droppedSamples, decision->droppedBytes));
    }
    // Notified after the lock is released, so the woken worker does not run straight into it.
    if (appended)
        queue_.wake.notify_one();
}

void CaptureStreamLoop::handleAudio(const media::SampleBuffer& sample, Time now)
{
    // Set even when no format is known and the payload is then dropped: it records that audio
    // arrives, not that it plays.
    lastAudio_ = now;
    std::optional<media::AudioStreamBasicDescription> format;
    if (sample.formatDescription && sample.formatDescription->audioDescription)
        format = sample.formatDescription->audioDescription;
    else
        format = run_.streamSession->audioStreamDescription();
    if (!format)
        return;
    session_.handleAudioPayload(*format, sample.sampleData, audioOutputDisabled_);
}

void CaptureStreamLoop::mediaArrived(bool video, Time now)
{
    lastMedia_ = now;
    if (video)
        lastVideo_ = now;
    if (fastReconnectInProgress_) {
        diagnostics::log(fmt::format("quicktime_fast_reconnect recovered=true attempt={} usb_configuration=retained",
                                     fastReconnectAttempts_));
        fastReconnectInProgress_ = false;
    }
    invokeOnce(run_.tokenRelease);

    const QuickTimeSession& stream = *run_.streamSession;
    const bool audioRecent = lastAudio_ && now - *lastAudio_ < kAudioRecent;
    // Carries the finding out of the callback, so that the exception is thrown after the status
    // mutex has been released.
    bool zeroDimensions = false;
    session_.updateStatus([&](CaptureSessionStatus& status, std::shared_ptr<const media::DecodedFrame>& latest,
                              bool& protectedContent) {
        status.state = static_cast<std::uint32_t>(CaptureSessionState::Streaming);
        status.failureKind = status.failureStage = 0;
        status.errorCode = 0;
        status.message = !protectedContent ? u"投屏中"
            : audioRecent                  ? u"DRM_VIDEO_PROTECTED_AUDIO_ACTIVE"
                                           : u"DRM_VIDEO_PROTECTED_AUDIO_INACTIVE";
        status.videoFrames = stream.videoSamples();
        status.audioPackets = stream.audioPackets();
        // Averaged over at least half a second: a count that goes from 100 to 115 in 0.5 s gives
        // 30 frames per second. It is refreshed only when media arrives, which is why the
        // reconnect code sets the rate to 0 itself.
        if (now - frameRateBaseline_ >= kFrameRateInterval) {
            const double seconds = std::chrono::duration<double>(now - frameRateBaseline_).count();
            status.framesPerSecond = static_cast<double>(stream.videoSamples() - frameRateBaselineCount_) / seconds;
            frameRateBaseline_ = now;
            frameRateBaselineCount_ = stream.videoSamples();
        }
        if (const auto& format = stream.videoFormat()) {
            if (format->width == 0 || format->height == 0) {
                zeroDimensions = true;
                return;
            }
            // The stream's announced size is a stand-by until a decoded frame exists. After that,
            // width and height are left to the video worker's updates.
            if (!latest) {
                status.width = format->width;
                status.height = format->height;
            }
        }
        const auto& audio = stream.audioStreamDescription();
        // For protected video, the audio format is reported only if audio arrived within the last
        // 3 s; otherwise rate and channels read 0.
        const bool reportAudio = audio && (!protectedContent || audioRecent);
        status.audioSampleRate = reportAudio ? static_cast<std::uint32_t>(audio->sampleRate) : 0;
        status.audioChannels = reportAudio ? audio->channelsPerFrame : 0;
    });
    if (zeroDimensions) {
        run_.progress = {CaptureFailureKind::InvalidVideoDimensions, CaptureFailureStage::VideoStream,
                         progress::kInvalidDimensions};
        throw std::runtime_error(failure_text::kZeroDimensions);
    }
}

} // namespace

// Returns after a requested stop. Other endings leave as exceptions, with the worker already
// joined.
void runCaptureLoop(CaptureSession& session, CaptureRunContext& run, std::stop_token stop)
{
    CaptureStreamLoop loop(session, run, std::move(stop));
    loop.run();
}

} // namespace capture
