// The renderer's HTTP server under 16 clients that fetch the device description again and again,
// one request per connection as controllers do: requests per second beside the yardstick of 2000,
// and the resident memory's growth between two halves of the run beside the yardstick of none
// worth counting (under 1 MiB).
#include "DlnaRenderer.h"

#include "support/LoopbackHttp.h"
#include "support/PrivateLoopbackNetwork.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <fstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using wireless_host::dlna::DlnaRenderer;
using tavrin::test::requestOnce;
namespace sock = platform::socket;

long residentKiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// True when the whole description arrived.
bool fetchDescription(std::uint16_t port)
{
    const std::string answer = requestOnce(port, "GET /dlna/device.xml HTTP/1.1\r\nHost: bench\r\n\r\n");
    return answer.rfind("HTTP/1.1 200 OK", 0) == 0 && answer.find("</root>") != std::string::npos;
}

void BM_DeviceDescriptionBy16Clients(benchmark::State& state)
{
    tavrin::test::enterPrivateLoopbackNetwork();
    // The clients all come from 127.0.0.1; on a LAN they would be 16 controllers, each far below
    // the limit of one address. A worker still ending after its answer counts until it is done, so
    // the one address's limit is set to the total here, and the figure measures the server.
    wireless_host::dlna::RendererOptions options;
    options.maxConnectionsPerAddress = options.maxConnections;
    auto renderer = DlnaRenderer::create(options);
    if (!renderer->start("Bench Room", "uuid:00000000-0000-4000-8000-000000000000", 0, 0, {})) {
        state.SkipWithError("the renderer did not start");
        return;
    }
    const std::uint16_t port = renderer->httpPort();
    double perSecond = 0;
    long growthKiB = 0;
    std::atomic<long> failures{0};
    for (auto _ : state) {
        std::atomic<bool> finished{false};
        std::atomic<long> served{0};
        std::vector<std::thread> clients;
        for (int i = 0; i < 16; ++i) {
            clients.emplace_back([&] {
                while (!finished.load(std::memory_order_relaxed)) {
                    if (fetchDescription(port))
                        served.fetch_add(1, std::memory_order_relaxed);
                    else
                        failures.fetch_add(1, std::memory_order_relaxed);
                }
            });
        }
        std::this_thread::sleep_for(1s); // warm-up: workers, buffers and the allocator settle
        const long firstRss = residentKiB();
        const long before = served.load();
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(3s);
        const long after = served.load();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        growthKiB = residentKiB() - firstRss;
        finished = true;
        for (auto& client : clients)
            client.join();
        perSecond = static_cast<double>(after - before) / seconds;
    }
    renderer->stop();
    state.counters["requests_per_s"] = perSecond;
    state.counters["yardstick_min_requests_per_s"] = 2000;
    state.counters["rss_growth_kib"] = static_cast<double>(growthKiB);
    state.counters["yardstick_max_rss_growth_kib"] = 1024;
    state.counters["failed_requests"] = static_cast<double>(failures.load());
    state.counters["server_parse_failures"] = static_cast<double>(renderer->counters().parseFailures.load());
    state.counters["server_send_failures"] = static_cast<double>(renderer->counters().sendFailures.load());
}
BENCHMARK(BM_DeviceDescriptionBy16Clients)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
