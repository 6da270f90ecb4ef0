#include "support/PulseAudioServer.h"

#include "support/ProcessReaper.h"

#include "platform/environment.h"

#include <fstream>
#include <sstream>
#include <thread>

namespace tavrin::test {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view ServerVariable = "PULSE_SERVER";

std::string programPath(std::string_view name)
{
    const auto found = findProgram(name);
    return found ? found->string() : std::string(name);
}

} // namespace

PulseAudioServer::PulseAudioServer()
{
    if (const auto previous = platform::env::get(ServerVariable)) {
        hadPreviousServer_ = true;
        previousServer_ = *previous;
    }
    platform::env::set(ServerVariable, "unix:" + (dir_ / "native").string());
}

PulseAudioServer::~PulseAudioServer()
{
    stop();
    if (hadPreviousServer_)
        platform::env::set(ServerVariable, previousServer_);
    else
        platform::env::unset(ServerVariable);
}

bool PulseAudioServer::start()
{
    if (daemon_)
        return running();
    platform::process::LaunchOptions options;
    options.program = programPath("pulseaudio");
    options.arguments = {
        "-n",
        "--daemonize=no",
        "--exit-idle-time=-1",
        "--disable-shm=yes",
        "--system=no",
        "-F",
        "/dev/null",
        "--log-target=file:" + (dir_ / "daemon.log").string(),
        "-L",
        std::string("module-pipe-sink sink_name=") + SinkName + " file=" + (dir_ / "sink.fifo").string() +
            " format=s16le rate=48000 channels=2 use_system_clock_for_timing=yes",
        "-L",
        "module-native-protocol-unix auth-anonymous=1 socket=" + (dir_ / "native").string(),
    };
    // The daemon's own folders stay inside the test's folder, whoever runs it.
    platform::env::Block environment;
    for (const auto& [name, value] : platform::env::snapshot()) {
        if (name != "HOME" && name != "XDG_RUNTIME_DIR" && name != "XDG_CONFIG_HOME" &&
            name != "PULSE_RUNTIME_PATH" && name != "PULSE_STATE_PATH")
            environment.emplace_back(name, value);
    }
    environment.emplace_back("HOME", dir_.path().string());
    environment.emplace_back("XDG_RUNTIME_DIR", dir_.path().string());
    environment.emplace_back("XDG_CONFIG_HOME", (dir_ / "config").string());
    environment.emplace_back("PULSE_RUNTIME_PATH", (dir_ / "runtime").string());
    environment.emplace_back("PULSE_STATE_PATH", (dir_ / "state").string());
    options.environment = std::move(environment);
    try {
        daemon_ = platform::process::spawn(options);
    } catch (const std::system_error&) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (daemon_->wait(0ms).outcome != platform::process::WaitResult::Outcome::TimedOut)
            break; // it gave up; its log says why
        if (running())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    endChild(daemon_.get());
    daemon_.reset();
    return false;
}

bool PulseAudioServer::stop()
{
    if (!daemon_)
        return true;
    // A frozen daemon cannot act on a request to end.
    thaw();
    const Ending ended = endChild(daemon_.get());
    daemon_.reset();
    return ended.how != Ending::How::Lost && !running();
}

bool PulseAudioServer::running() const
{
    return runChildProgram({programPath("pactl"), "info"}, 10s).exitCode == 0;
}

bool PulseAudioServer::signalDaemon(const char* signal) const
{
    if (!daemon_)
        return false;
    return runChildProgram({programPath("kill"), std::string("-") + signal, std::to_string(daemon_->pid())}, 10s)
               .exitCode == 0;
}

bool PulseAudioServer::freeze()
{
    return signalDaemon("STOP");
}

bool PulseAudioServer::thaw()
{
    return signalDaemon("CONT");
}

std::string PulseAudioServer::log() const
{
    std::ifstream in(dir_ / "daemon.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

MonitorRecording::MonitorRecording(const std::filesystem::path& file, std::chrono::milliseconds duration)
    : file_(file), end_(std::chrono::steady_clock::now() + duration)
{
    platform::process::LaunchOptions options;
    options.program = programPath("parec");
    options.arguments = {"--raw",
                         "--format=s16le",
                         "--rate=48000",
                         "--channels=2",
                         "--latency-msec=10",
                         std::string("--device=") + PulseAudioServer::SinkName + ".monitor",
                         file_.string()};
    try {
        recorder_ = platform::process::spawn(options);
    } catch (const std::system_error&) {
        // Nothing is recorded; waitUntilRecording says so.
    }
}

MonitorRecording::~MonitorRecording()
{
    endChild(recorder_.get());
}

bool MonitorRecording::waitUntilRecording(std::chrono::milliseconds limit) const
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (recordedBytes() > 0)
            return true;
        std::this_thread::sleep_for(2ms);
    }
    return false;
}

std::uintmax_t MonitorRecording::recordedBytes() const
{
    std::error_code error;
    const auto size = std::filesystem::file_size(file_, error);
    return error ? 0 : size;
}

std::vector<std::int16_t> MonitorRecording::finish()
{
    std::this_thread::sleep_until(end_);
    // parec ends on SIGTERM after writing out what it has.
    endChild(recorder_.get());
    std::ifstream in(file_, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                               (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8));
    return samples;
}

double soxStatistic(const std::filesystem::path& rawFile, std::size_t firstFrame, std::size_t frames,
                    const std::string& name)
{
    const ChildResult result = runChildProgram({programPath("sox"), "-t", "raw", "-r", "48000", "-e", "signed",
                                                "-b", "16", "-c", "2", rawFile.string(), "-n", "trim",
                                                std::to_string(firstFrame) + "s", std::to_string(frames) + "s",
                                                "stat"});
    std::istringstream lines(result.output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(name, 0) != 0)
            continue;
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        try {
            return std::stod(line.substr(colon + 1));
        } catch (const std::exception&) {
            return -1.0;
        }
    }
    return -1.0;
}

} // namespace tavrin::test
