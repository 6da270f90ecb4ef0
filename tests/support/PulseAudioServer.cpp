#include "support/PulseAudioServer.h"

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

std::vector<std::string> PulseAudioServer::daemonCommand(std::vector<std::string> arguments) const
{
    // The daemon's own folders stay inside the test's folder, whoever runs it.
    std::vector<std::string> command = {programPath("env"),
                                        "HOME=" + dir_.path().string(),
                                        "XDG_RUNTIME_DIR=" + dir_.path().string(),
                                        "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
                                        "PULSE_RUNTIME_PATH=" + (dir_ / "runtime").string(),
                                        "PULSE_STATE_PATH=" + (dir_ / "state").string(),
                                        programPath("pulseaudio")};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

bool PulseAudioServer::start()
{
    const ChildResult started = runChildProgram(daemonCommand({
        "-n",
        "--daemonize=yes",
        "--use-pid-file=yes",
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
    }));
    if (started.exitCode != 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (running())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

bool PulseAudioServer::stop()
{
    if (!running())
        return true;
    runChildProgram(daemonCommand({"--kill"}));
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!running())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

bool PulseAudioServer::running() const
{
    return runChildProgram({programPath("pactl"), "info"}).exitCode == 0;
}

bool PulseAudioServer::signalDaemon(const char* signal) const
{
    std::ifstream pidFile(dir_ / "runtime" / "pid");
    std::string pid;
    if (!(pidFile >> pid))
        return false;
    return runChildProgram({programPath("kill"), std::string("-") + signal, pid}).exitCode == 0;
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
    : file_(file)
{
    auto seconds = [](std::chrono::milliseconds time) {
        std::ostringstream text;
        text << static_cast<double>(time.count()) / 1000.0;
        return text.str();
    };
    std::vector<std::string> command = {programPath("timeout"),
                                        "-s",
                                        "INT",
                                        seconds(duration),
                                        programPath("parec"),
                                        "--raw",
                                        "--format=s16le",
                                        "--rate=48000",
                                        "--channels=2",
                                        "--latency-msec=10",
                                        std::string("--device=") + PulseAudioServer::SinkName + ".monitor",
                                        file_.string()};
    recorder_ = std::async(std::launch::async, [command] { return runChildProgram(command); });
}

MonitorRecording::~MonitorRecording()
{
    if (recorder_.valid())
        recorder_.wait();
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
    if (recorder_.valid())
        recorder_.get();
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
