// 1, 2 and 4 output jobs of a 1170×2532 phone at 60 fps, fed by the frame pump for 30 s into
// ffmpeg tools that copy the raw video to nowhere ("-c copy -f null -"), so only the pump and the
// pipes are measured. Yardsticks from the same run: every job still running at the end with
// written = due + 1, and under 0.3 ms of GUI-thread CPU per frame. Then the encoders' speeds at
// that size, beside the 60 fps a phone delivers: what one recording plus one stream can hold.
#include "support/BenchApplication.h"
#include "support/ThreadCpuTime.h"
#include "devices/DeviceModel.h"
#include "devices/UsbProjectionActivity.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "usb/UsbFrameProvider.h"
#include "workbench/FfmpegTool.h"
#include "workbench/MediaOutputController.h"
#include "shell/LocalConfigStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

constexpr int width = 1170;
constexpr int height = 2532;
constexpr int fps = 60;
constexpr double cpuYardstickMs = 0.3;
constexpr int seconds = 30;

QCoreApplication& application() { return tavrin::bench::application("frame_pump_benchmark"); }

class Mirroring : public UsbProjectionActivity {
public:
    bool starting() const override { return false; }
    bool active(const QString& id) const override { return id == QLatin1String("001"); }
    void stop(const QString&) override {}
};

// A bundled tool that takes the raw frames and copies them to nowhere, whatever the launch asks.
bool writeCopyingTool(const QString& folder)
{
    QDir().mkpath(folder + "/tools/ffmpeg");
    QFile script(folder + "/tools/ffmpeg/ffmpeg");
    if (!script.open(QIODevice::WriteOnly))
        return false;
    script.write(QStringLiteral("#!/bin/sh\nexec '%1' -hide_banner -loglevel error -f rawvideo -pixel_format bgra "
                                "-video_size %2x%3 -framerate %4 -i pipe:0 -c copy -f null -\n")
                     .arg(ffmpeg::findTool(QString()))
                     .arg(width)
                     .arg(height)
                     .arg(fps)
                     .toUtf8());
    script.close();
    return script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void jobsFedByThePump(benchmark::State& state)
{
    application();
    const int jobs = static_cast<int>(state.range(0));
    QTemporaryDir folder;
    if (!writeCopyingTool(folder.path()) || ffmpeg::findTool(QString()).isEmpty()) {
        state.SkipWithError("no ffmpeg");
        return;
    }
    platform::env::set("XDG_DATA_HOME", (folder.path() + "/data").toStdString());
    platform::env::set("XDG_CONFIG_HOME", (folder.path() + "/config").toStdString());
    DeviceModel devices;
    devices.setDevices({QVariantMap{{"id", "001"}, {"udid", "00008110-0001"}, {"name", "phone"}, {"source", "USB"}, {"state", "仅投屏"}}});
    devices.setActiveId("001");
    UsbFrameProvider frames;
    QImage picture(width, height, QImage::Format_ARGB32);
    picture.fill(qRgb(30, 60, 90));
    frames.setFrame("001", picture);
    Mirroring projection;
    LocalConfigStore store;
    std::vector<std::unique_ptr<MediaOutputController>> controllers;
    std::vector<std::pair<MediaOutputController*, MediaOutputController::JobKind>> running;
    for (int i = 0; i < jobs; ++i) {
        if (i % 2 == 0) {
            controllers.push_back(std::make_unique<MediaOutputController>(&store, nullptr));
            controllers.back()->setProgramFolder(folder.path());
            controllers.back()->bind(&devices, &frames, &projection, nullptr);
            controllers.back()->setFps(fps);
            controllers.back()->setStreamUrl("rtmp://127.0.0.1/live/k");
        }
        MediaOutputController* media = controllers.back().get();
        const auto kind = i % 2 == 0 ? MediaOutputController::JobKind::Recording : MediaOutputController::JobKind::Streaming;
        media->launch(kind);
        running.emplace_back(media, kind);
    }
    const double cpuBefore = tavrin::bench::threadCpuMs();
    for (auto _ : state) {
        QEventLoop loop;
        QTimer::singleShot(std::chrono::seconds(seconds), &loop, &QEventLoop::quit);
        loop.exec();
    }
    const double cpu = tavrin::bench::threadCpuMs() - cpuBefore;
    int stopped = 0;
    qint64 written = 0;
    qint64 shortOfDue = 0;
    for (auto& [media, kind] : running) {
        const auto& job = media->job(kind);
        if (!job.process.running() || job.stopping)
            ++stopped;
        written += job.framesWritten;
        const qint64 elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - *job.startedAt).count();
        shortOfDue = std::max(shortOfDue, fps * elapsed / 1000 + 1 - job.framesWritten);
    }
    std::printf("%d job(s) at %dx%d, %d fps, %d s: %d stopped (yardstick 0); written %lld, at most %lld short of due + 1 "
                "(yardstick 0, one 10 ms step is %d frame); GUI-thread CPU %.3f ms a frame (yardstick %.1f ms)\n",
                jobs, width, height, fps, seconds, stopped, static_cast<long long>(written), static_cast<long long>(shortOfDue),
                1, written > 0 ? cpu / double(written) : 0.0, cpuYardstickMs);
    state.counters["stopped"] = stopped;
    state.counters["cpu_ms_per_frame"] = written > 0 ? cpu / double(written) : 0.0;
    controllers.clear();
}

// The encoders' speed on 240 phone-sized frames, against the 60 fps of the phone.
void encoderSpeed(benchmark::State& state)
{
    const char* preset = state.range(0) == 0 ? "veryfast" : "ultrafast";
    double speed = 0;
    for (auto _ : state) {
        platform::process::LaunchOptions options;
        options.program = ffmpeg::findTool(QString()).toStdString();
        options.arguments = {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=size=1170x2532:rate=60", "-frames:v", "240",
                             "-c:v", "libx264", "-b:v", "8000k", "-pix_fmt", "yuv420p", "-preset", preset, "-tune", "zerolatency",
                             "-f", "null", "-"};
        options.output = platform::process::Stream::Null;
        QElapsedTimer timer;
        timer.start();
        auto tool = platform::process::spawn(options);
        const auto result = tool->wait(std::chrono::minutes(5));
        if (result.outcome != platform::process::WaitResult::Outcome::Exited) {
            tool->kill();
            tool->wait(std::chrono::seconds(5));
            state.SkipWithError("the encoder did not finish");
            return;
        }
        speed = 240.0 / (double(timer.elapsed()) / 1000.0);
    }
    std::printf("libx264 %s at 1170x2532: %.1f fps (yardstick 60 fps, one phone)\n", preset, speed);
    state.counters["fps"] = speed;
}

} // namespace

BENCHMARK(jobsFedByThePump)->Arg(1)->Arg(2)->Arg(4)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(encoderSpeed)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);
