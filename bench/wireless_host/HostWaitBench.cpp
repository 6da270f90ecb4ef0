// How soon the built wireless host ends after what ends its wait: the stop event, its parent's
// end, the hub closing the pipe, a message the host does not accept. Each figure is the slowest
// of five runs from the trigger to the host's exit (shutdown included), beside the yardstick of
// 100 ms.
#include "ServedHubPipe.h"

#include "platform/environment.h"
#include "platform/process_info.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>

namespace {

using namespace std::chrono_literals;
using wireless_host_test::ServedHubPipe;

enum class Trigger { StopEvent, ParentExit, PipeClosed, ProtocolError };

double reactionMs(Trigger trigger, const std::filesystem::path& folder)
{
    std::unique_ptr<platform::process::Process> parent;
    std::string parentId = std::to_string(platform::currentProcessId());
    if (trigger == Trigger::ParentExit) {
        platform::process::LaunchOptions sleeper;
        sleeper.program = "/bin/sleep";
        sleeper.arguments = {"30"};
        parent = platform::process::spawn(sleeper);
        parentId = std::to_string(parent->pid());
    }
    ServedHubPipe hub;
    hub.startHost(folder / "Tavrin.WirelessHost",
                  {"--pipe", ServedHubPipe::kPipeName, "--stop-event", ServedHubPipe::kStopEventName, "--parent-pid",
                   parentId, "--width", "1920", "--height", "1080", "--mode", "mirror"});
    if (!hub.waitForLine("wireless_host ready_ipc sent=true", 10s))
        return -1;
    const auto start = std::chrono::steady_clock::now();
    switch (trigger) {
    case Trigger::StopEvent:
        hub.setStopEvent();
        break;
    case Trigger::ParentExit:
        parent->kill();
        break;
    case Trigger::PipeClosed:
        hub.closeConnection();
        break;
    case Trigger::ProtocolError:
        hub.sendToHost(hub::makeHeader(HubMessageType::PlaybackState, 4), "abcd");
        break;
    }
    if (hub.waitForExit(10s) != 0)
        return -1;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (parent)
        parent->wait(2s);
    return ms;
}

void BM_HostWaitEnds(benchmark::State& state)
{
    const auto trigger = static_cast<Trigger>(state.range(0));
    const std::filesystem::path root = std::filesystem::temp_directory_path() / ("tavrin-host-wait-bench-" +
                                                                                 std::to_string(platform::currentProcessId()));
    const std::filesystem::path folder = root / "host";
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(root / "run");
    std::filesystem::copy_file(TAVRIN_HOST_PATH, folder / "Tavrin.WirelessHost",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(std::filesystem::path(TAVRIN_TEST_LIBRARY_DIR) / "recording/libairplay2dll.so",
                               folder / "libairplay2dll.so", std::filesystem::copy_options::overwrite_existing);
    platform::env::set("XDG_RUNTIME_DIR", (root / "run").string());
    platform::env::set("XDG_DATA_HOME", (root / "data").string());
    double slowest = 0;
    for (auto _ : state) {
        for (int run = 0; run < 5; ++run) {
            const double ms = reactionMs(trigger, folder);
            if (ms < 0) {
                state.SkipWithError("the host did not start or end as expected");
                break;
            }
            slowest = std::max(slowest, ms);
        }
    }
    state.counters["slowest_ms"] = slowest;
    state.counters["yardstick_max_ms"] = 100;
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_HostWaitEnds)
    ->ArgName("stop_event0_parent1_pipe_closed2_protocol_error3")
    ->DenseRange(0, 3)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
