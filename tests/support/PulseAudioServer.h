#pragma once
// A private PulseAudio daemon for one test: one sink that plays nowhere as the only (so the
// default) output, a native socket in a private folder, and the process pointed at it through
// PULSE_SERVER. It runs as root too (the daemon only warns), with its home, runtime and state
// folders private. The sink is a pipe sink timed by the system clock: it renders (and feeds its
// monitor) continuously in real time, where a null sink renders in long blocks and stalls its
// monitor whenever no low-latency client drives it. The daemon is a child of the test (it does
// not daemonize), so it ends with the test and is ended through the child-ending helper.
#include "support/ChildProgram.h"
#include "support/TempDir.h"

#include "platform/process.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tavrin::test {

class PulseAudioServer {
public:
    static constexpr char SinkName[] = "tavrin_test";
    static constexpr unsigned SampleRate = 48000;
    static constexpr unsigned Channels = 2;

    PulseAudioServer();
    ~PulseAudioServer();
    PulseAudioServer(const PulseAudioServer&) = delete;
    PulseAudioServer& operator=(const PulseAudioServer&) = delete;

    // Both return whether the daemon is (no longer) answering.
    bool start();
    bool stop();
    bool running() const;
    // Freezes the daemon (it keeps its socket but answers nothing) and lets it go on.
    bool freeze();
    bool thaw();

    const std::filesystem::path& folder() const { return dir_.path(); }
    // What the daemon logged, for failure messages.
    std::string log() const;

private:
    bool signalDaemon(const char* signal) const;

    TempDir dir_;
    std::unique_ptr<platform::process::Process> daemon_;
    std::string previousServer_;
    bool hadPreviousServer_ = false;
};

// Records the sink's monitor with parec into a raw s16le stereo file for a fixed time (from the
// construction on); the file grows with the sink's clock, silence included.
class MonitorRecording {
public:
    MonitorRecording(const std::filesystem::path& file, std::chrono::milliseconds duration);
    ~MonitorRecording();
    MonitorRecording(const MonitorRecording&) = delete;
    MonitorRecording& operator=(const MonitorRecording&) = delete;

    // Waits until the recording has begun writing.
    bool waitUntilRecording(std::chrono::milliseconds limit) const;
    // Bytes recorded so far.
    std::uintmax_t recordedBytes() const;
    // Waits out the recording's time, ends it and returns the samples.
    std::vector<std::int16_t> finish();

private:
    std::filesystem::path file_;
    std::chrono::steady_clock::time_point end_;
    std::unique_ptr<platform::process::Process> recorder_;
};

// sox's "stat" figure of that name ("RMS amplitude", "Maximum amplitude") for a stretch of the
// raw recording, in sox's units (full scale 1.0); negative when sox could not measure.
double soxStatistic(const std::filesystem::path& rawFile, std::size_t firstFrame, std::size_t frames,
                    const std::string& name);

} // namespace tavrin::test
