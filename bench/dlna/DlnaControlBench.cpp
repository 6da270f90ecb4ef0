// The renderer's control and discovery under load, in a private network namespace:
// - SOAP actions a second from 8 controllers, one request per connection as controllers send
//   them: GetPositionInfo, and SetVolume with four subscribers that each get every event, beside
//   the yardstick of 1000;
// - an M-SEARCH flood from 8 addresses at 20000 datagrams a second for 3 s: the replies a second
//   in all and for the busiest address beside the limits (50 and 10 searches a second, six
//   replies each, and the one second's worth a bucket starts with), the datagrams the kernel dropped at the renderer's socket beside none, and
//   how soon a search from a new address is answered once the flood ends.
#include "DlnaRenderer.h"

#include "support/LoopbackHttp.h"
#include "support/PrivateLoopbackNetwork.h"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using wireless_host::dlna::DlnaRenderer;
using wireless_host::dlna::RendererOptions;
using tavrin::test::requestOnce;
namespace sock = platform::socket;
using Clock = std::chrono::steady_clock;

constexpr const char* kUdn = "uuid:00000000-0000-4000-8000-000000000001";

std::unique_ptr<DlnaRenderer> startRenderer(benchmark::State& state)
{
    tavrin::test::enterPrivateLoopbackNetwork();
    // All controllers come from 127.0.0.1 here; on a LAN each would be far below one address's
    // limit, so that limit is the total and the figure measures the server.
    RendererOptions options;
    options.maxConnectionsPerAddress = options.maxConnections;
    auto renderer = DlnaRenderer::create(options);
    if (!renderer->start("Bench Room", kUdn, 0, 0, {})) {
        state.SkipWithError("the renderer did not start");
        return nullptr;
    }
    return renderer;
}

std::string soapRequest(std::string_view service, std::string_view action, std::string_view arguments)
{
    const std::string body = fmt::format(
        "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><u:{0} "
        "xmlns:u=\"urn:schemas-upnp-org:service:{1}:1\"><InstanceID>0</InstanceID>{2}</u:{0}></s:Body></s:Envelope>",
        action, service == "avtransport" ? "AVTransport" : "RenderingControl", arguments);
    return fmt::format("POST /dlna/control/{} HTTP/1.1\r\nHost: bench\r\nContent-Type: text/xml; charset=\"utf-8\"\r\n"
                       "SOAPACTION: \"urn:schemas-upnp-org:service:x:1#{}\"\r\nContent-Length: {}\r\n\r\n{}",
                       service, action, body.size(), body);
}


// Actions a second from 8 controllers over 3 s (after a 1 s warm-up).
double actionsPerSecond(std::uint16_t port, const std::string& request, std::atomic<long>& failures)
{
    std::atomic<bool> finished{false};
    std::atomic<long> answered{0};
    std::vector<std::thread> controllers;
    for (int i = 0; i < 8; ++i) {
        controllers.emplace_back([&] {
            while (!finished.load(std::memory_order_relaxed)) {
                if (requestOnce(port, request).starts_with("HTTP/1.1 200 OK"))
                    answered.fetch_add(1, std::memory_order_relaxed);
                else
                    failures.fetch_add(1, std::memory_order_relaxed);
            }
        });
    }
    std::this_thread::sleep_for(1s);
    const long before = answered.load();
    const auto start = Clock::now();
    std::this_thread::sleep_for(3s);
    const long after = answered.load();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    finished = true;
    for (auto& controller : controllers)
        controller.join();
    return static_cast<double>(after - before) / seconds;
}

void BM_GetPositionInfo(benchmark::State& state)
{
    auto renderer = startRenderer(state);
    if (!renderer)
        return;
    std::atomic<long> failures{0};
    double perSecond = 0;
    for (auto _ : state)
        perSecond = actionsPerSecond(renderer->httpPort(), soapRequest("avtransport", "GetPositionInfo", ""), failures);
    renderer->stop();
    state.counters["actions_per_s"] = perSecond;
    state.counters["yardstick_min_actions_per_s"] = 1000;
    state.counters["failed_requests"] = static_cast<double>(failures.load());
}
BENCHMARK(BM_GetPositionInfo)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SetVolumeWithFourSubscribers(benchmark::State& state)
{
    auto renderer = startRenderer(state);
    if (!renderer)
        return;
    std::vector<std::unique_ptr<tavrin::test::RequestListener>> sinks;
    for (int i = 0; i < 4; ++i)
        sinks.push_back(std::make_unique<tavrin::test::RequestListener>(false));
    for (const auto& sink : sinks) {
        const std::string answer = requestOnce(
            renderer->httpPort(),
            fmt::format("SUBSCRIBE /dlna/event/renderingcontrol HTTP/1.1\r\nHost: bench\r\nCALLBACK: "
                        "<http://127.0.0.1:{}/evt>\r\nNT: upnp:event\r\nTIMEOUT: Second-600\r\n\r\n",
                        sink->port()));
        if (!answer.starts_with("HTTP/1.1 200 OK")) {
            state.SkipWithError("a subscription was refused");
            return;
        }
    }
    const auto eventsBefore = [&] {
        long all = 0;
        for (const auto& sink : sinks)
            all += static_cast<long>(sink->count());
        return all;
    };
    std::atomic<long> failures{0};
    double perSecond = 0;
    const long initial = eventsBefore();
    const auto started = Clock::now();
    for (auto _ : state)
        perSecond = actionsPerSecond(renderer->httpPort(),
                                     soapRequest("renderingcontrol", "SetVolume",
                                                 "<Channel>Master</Channel><DesiredVolume>53</DesiredVolume>"),
                                     failures);
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    const long subscriptions = static_cast<long>(renderer->subscriptionCount());
    renderer->stop();
    state.counters["actions_per_s"] = perSecond;
    state.counters["yardstick_min_actions_per_s"] = 1000;
    state.counters["events_delivered_per_s"] = static_cast<double>(eventsBefore() - initial) / seconds;
    state.counters["subscribers_kept"] = static_cast<double>(subscriptions);
    state.counters["yardstick_subscribers_kept"] = 4;
    state.counters["failed_requests"] = static_cast<double>(failures.load());
}
BENCHMARK(BM_SetVolumeWithFourSubscribers)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The kernel's count of UDP datagrams dropped for a full receive buffer, in this namespace.
long udpReceiveBufferErrors()
{
    std::ifstream snmp("/proc/net/snmp");
    std::string names;
    std::string values;
    for (std::string line; std::getline(snmp, line);) {
        if (!line.starts_with("Udp: "))
            continue;
        if (names.empty())
            names = line;
        else
            values = line;
    }
    std::istringstream n(names);
    std::istringstream v(values);
    for (std::string name, value; n >> name && v >> value;) {
        if (name == "RcvbufErrors")
            return std::stol(value);
    }
    return -1;
}

sock::Handle searcherAt(std::uint32_t address)
{
    sock::Handle handle = sock::InvalidHandle;
    sock::openDatagram(handle);
    sock::Endpoint local;
    local.kind = sock::Endpoint::Kind::Tcp4;
    local.ipv4Address = address;
    sock::bindDatagram(handle, local);
    sock::setBlocking(handle, false);
    return handle;
}

// Replies waiting on a searcher's socket, read and counted.
long drainReplies(sock::Handle handle)
{
    long count = 0;
    char buffer[2048];
    std::uint32_t from = 0;
    std::uint16_t port = 0;
    while (sock::receiveDatagram(handle, buffer, sizeof buffer, from, port).bytes > 0)
        ++count;
    return count;
}

void BM_SearchFlood(benchmark::State& state)
{
    auto renderer = startRenderer(state);
    if (!renderer)
        return;
    constexpr int kAddresses = 8;
    constexpr double kDatagramsPerSecond = 20000;
    constexpr auto kFlood = 3s;
    const std::string_view search = "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\n"
                                    "MX: 0\r\nST: ssdp:all\r\n\r\n";
    const std::uint32_t renderer4 = 0x7f000001;
    long repliesAll = 0;
    long repliesBusiest = 0;
    long sent = 0;
    long dropped = 0;
    double afterFloodMs = -1;
    for (auto _ : state) {
        std::vector<sock::Handle> searchers;
        for (int i = 0; i < kAddresses; ++i)
            searchers.push_back(searcherAt(0x7f000010 + static_cast<std::uint32_t>(i)));
        std::vector<long> replies(kAddresses, 0);
        const long dropsBefore = udpReceiveBufferErrors();
        const auto start = Clock::now();
        const auto gap = std::chrono::duration<double>(1.0 / kDatagramsPerSecond);
        auto next = start;
        while (Clock::now() - start < kFlood) {
            const int i = static_cast<int>(sent % kAddresses);
            sock::sendDatagram(searchers[static_cast<std::size_t>(i)], search.data(), search.size(), renderer4,
                               renderer->ssdpPort());
            ++sent;
            next += std::chrono::duration_cast<Clock::duration>(gap);
            if (sent % 64 == 0) {
                for (int j = 0; j < kAddresses; ++j)
                    replies[static_cast<std::size_t>(j)] += drainReplies(searchers[static_cast<std::size_t>(j)]);
                std::this_thread::sleep_until(next);
            }
        }
        // Replies to searches admitted just before the end still arrive.
        std::this_thread::sleep_for(200ms);
        for (int j = 0; j < kAddresses; ++j)
            replies[static_cast<std::size_t>(j)] += drainReplies(searchers[static_cast<std::size_t>(j)]);
        dropped = udpReceiveBufferErrors() - dropsBefore;
        for (long count : replies)
            repliesAll += count;
        repliesBusiest = *std::max_element(replies.begin(), replies.end());
        // A controller that was not flooding searches right after: how soon its replies come.
        const sock::Handle fresh = searcherAt(0x7f000080);
        const auto asked = Clock::now();
        sock::sendDatagram(fresh, search.data(), search.size(), renderer4, renderer->ssdpPort());
        long got = 0;
        while (got < 6 && Clock::now() - asked < 2s) {
            bool ready = false;
            sock::waitReadable(fresh, 10, ready);
            got += drainReplies(fresh);
        }
        if (got >= 6)
            afterFloodMs = std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
        sock::close(fresh);
        for (const auto handle : searchers)
            sock::close(handle);
    }
    renderer->stop();
    // A bucket holds one second's worth of searches, so over T seconds it admits at most
    // rate x (T + 1), six replies each.
    const double seconds = std::chrono::duration<double>(kFlood).count();
    const double bound = (seconds + 1) / seconds * 6;
    state.counters["searches_sent_per_s"] = static_cast<double>(sent) / seconds;
    state.counters["replies_per_s"] = static_cast<double>(repliesAll) / seconds;
    state.counters["yardstick_max_replies_per_s"] = 50 * bound;
    state.counters["busiest_address_replies_per_s"] = static_cast<double>(repliesBusiest) / seconds;
    state.counters["yardstick_max_address_replies_per_s"] = 10 * bound;
    state.counters["kernel_drops_at_renderer"] = static_cast<double>(dropped);
    state.counters["yardstick_kernel_drops"] = 0;
    state.counters["fresh_search_answered_ms"] = afterFloodMs;
    state.counters["yardstick_max_fresh_search_ms"] = 100;
}
BENCHMARK(BM_SearchFlood)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
