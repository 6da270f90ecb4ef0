// A scripted sender of the stand-in receiver library sends 2880x2880 I420 pictures at 60 fps for
// 10 s through the built host to the real core's receiver hub. Printed beside their yardsticks:
// the rate the hub receives, pictures lost on the way, the host's share of a core (the library's
// own thread included), and the time from the library's callback to the hub's newest picture
// (stamped by the library in the picture's first luma bytes).
#include "TavrinCore.h"

#include "media/DecodedFrame.h"
#include "wireless/WirelessClientStream.h"
#include "wireless/WirelessHubAccess.h"
#include "wireless/WirelessReceiverHub.h"

#include "platform/environment.h"
#include "platform/process_info.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kSide = 2880;
constexpr std::uint32_t kFrames = 600;
constexpr const char* kSender = "BE:NC:H0:00:00:01";

std::string fileText(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// utime + stime of a process, in seconds.
double cpuSeconds(const std::string& pid)
{
    const std::string stat = fileText("/proc/" + pid + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    unsigned long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14)
            utime = std::stoul(field);
        if (i == 15) {
            stime = std::stoul(field);
            break;
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return condition();
}

void BM_StandInToHub2880At60(benchmark::State& state)
{
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("tavrin-apb-" + std::to_string(platform::currentProcessId()));
    const std::filesystem::path folder = root / "host";
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(root / "run");
    std::filesystem::copy_file(TAVRIN_HOST_PATH, folder / "Tavrin.WirelessHost");
    std::filesystem::copy_file(TAVRIN_STANDIN_LIBRARY, folder / "libairplay2dll.so");
    {
        std::vector<std::uint8_t> picture(std::size_t{kSide} * kSide * 3 / 2);
        for (std::size_t i = 0; i < picture.size(); ++i)
            picture[i] = static_cast<std::uint8_t>(i * 7 + i / kSide);
        std::ofstream(root / "picture.yuv", std::ios::binary)
            .write(reinterpret_cast<const char*>(picture.data()), static_cast<std::streamsize>(picture.size()));
    }
    std::ofstream(root / "scenario.txt") << "sender " << kSender << " Bench\nconnected\n"
                                          << "log 3 IPHONE_MIRROR_DEVICE_INFO\\t" << kSender << "\\tiPhone15,2\\t17.4\n"
                                          << "await " << (root / "go").string() << " 30000\n"
                                          << "videoloop " << (root / "picture.yuv").string() << " 2880 2880 0 60 "
                                          << kFrames << "\nsleep 60000\n";
    platform::env::set("XDG_RUNTIME_DIR", (root / "run").string());
    platform::env::set("XDG_DATA_HOME", (root / "data").string());
    platform::env::set("TAVRIN_LOG_FILE", (root / "core.log").string());
    platform::env::set("TAVRIN_AIRPLAY_STANDIN_SCENARIO", (root / "scenario.txt").string());

    for (auto _ : state) {
        if (im_initialize() != IM_RESULT_OK) {
            state.SkipWithError("the core did not initialise");
            break;
        }
        const std::string host = (folder / "Tavrin.WirelessHost").string();
        const std::u16string host16(host.begin(), host.end());
        std::shared_ptr<capture::WirelessClientStream> stream;
        HubMessageHeader sender = hub::makeHeader(HubMessageType::ClientConnected);
        hub::setText(sender.deviceId, kSender);
        std::string pid;
        const bool started = im_wireless_receiver_start_ex(u"Bench", host16.c_str(), 2880, 2880, 60) == IM_RESULT_OK
            && waitFor([&] {
                   const auto hub = capture::currentWirelessHub();
                   stream = hub ? hub->findClient(sender) : nullptr;
                   return stream != nullptr;
               }, 20s);
        // The log reaches its file within a flush period.
        waitFor([&] {
            const std::string log = fileText(root / "core.log");
            if (const auto at = log.find("host_started pid="); at != std::string::npos)
                pid = log.substr(at + 17, log.find_first_not_of("0123456789", at + 17) - at - 17);
            return !pid.empty();
        }, 10s);
        if (!started || pid.empty()) {
            state.SkipWithError(("the sender did not connect; the core's log:\n" + fileText(root / "core.log")).c_str());
            im_shutdown();
            break;
        }

        const double cpuBefore = cpuSeconds(pid);
        std::ofstream(root / "go") << "go\n";
        const auto begin = Clock::now();
        std::vector<double> latenciesMs;
        std::int64_t lastStamp = 0;
        Clock::time_point firstArrival{}, lastArrival{};
        for (std::uint64_t round = 0; Clock::now() - begin < 13s && latenciesMs.size() < kFrames; ++round) {
            if (round % 50 == 0 && stream->status().videoFrames >= kFrames && lastStamp != 0)
                break; // every picture the hub will get is in
            const auto frame = stream->latestVideoFrame();
            std::int64_t stamp = 0;
            if (frame && frame->bytes.size() >= sizeof stamp)
                std::memcpy(&stamp, frame->bytes.data(), sizeof stamp);
            if (stamp != 0 && stamp != lastStamp) {
                const auto now = Clock::now();
                latenciesMs.push_back(static_cast<double>(now.time_since_epoch().count() - stamp) / 1e6);
                lastStamp = stamp;
                if (firstArrival == Clock::time_point{})
                    firstArrival = now;
                lastArrival = now;
            }
            std::this_thread::sleep_for(200us);
        }
        const double cpu = cpuSeconds(pid) - cpuBefore;
        const double wall = std::chrono::duration<double>(Clock::now() - begin).count();
        const std::uint64_t received = stream->status().videoFrames;
        im_wireless_receiver_stop();
        im_shutdown();

        std::sort(latenciesMs.begin(), latenciesMs.end());
        const auto percentile = [&](double p) {
            return latenciesMs.empty() ? -1.0 : latenciesMs[static_cast<std::size_t>(p * (latenciesMs.size() - 1))];
        };
        const double seconds = std::chrono::duration<double>(lastArrival - firstArrival).count();
        state.counters["hub_fps"] = seconds > 0 ? static_cast<double>(latenciesMs.size() - 1) / seconds : 0;
        state.counters["yardstick_min_fps"] = 60;
        state.counters["frames_sent"] = kFrames;
        state.counters["frames_at_hub"] = static_cast<double>(received);
        state.counters["yardstick_frames_lost"] = 0;
        state.counters["host_cores"] = cpu / wall;
        state.counters["yardstick_max_cores"] = 0.5;
        state.counters["latency_p50_ms"] = percentile(0.5);
        state.counters["latency_p99_ms"] = percentile(0.99);
        state.counters["latency_max_ms"] = percentile(1.0);
        state.counters["yardstick_max_latency_ms"] = 10;
    }
    for (const char* name : {"XDG_RUNTIME_DIR", "XDG_DATA_HOME", "TAVRIN_LOG_FILE", "TAVRIN_AIRPLAY_STANDIN_SCENARIO"})
        platform::env::unset(name);
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_StandInToHub2880At60)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
