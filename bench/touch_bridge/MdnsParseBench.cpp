// Parsing mixed multicast-DNS datagrams as the browser meets them on a busy network (RemotePairing
// answers, other services' announcements, queries, malformed and pointer-loop datagrams) and
// applying what parses to a browse's record set; goal 100,000 datagrams a second. The yardstick
// from the same run: a plain copy of every datagram, the least work a receiver does per datagram.
#include "mdns/DiscoveryRecords.h"
#include "mdns/DnsMessage.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {
using namespace bridge::mdns;

std::vector<std::vector<std::uint8_t>> mixedDatagrams()
{
    std::vector<std::vector<std::uint8_t>> datagrams;
    std::mt19937 random(11);
    for (int i = 0; i < 512; ++i) {
        const std::string instance = "Phone-" + std::to_string(i % 40) + "._remotepairing._tcp.local.";
        const std::string host = "phone-" + std::to_string(i % 40) + ".local.";
        switch (i % 5) {
        case 0:
            datagrams.push_back(buildDnsResponse({{"_remotepairing._tcp.local.", kTypePtr, kClassIn, false, 4500, instance, 0, {}, {}},
                                                  {instance, kTypeSrv, kClassIn, true, 120, host, 49152, {}, {}},
                                                  {instance, kTypeTxt, kClassIn, true, 4500, {}, 0, {"identifier=ABCDEF", "ver=1"}, {}},
                                                  {host, kTypeA, kClassIn, true, 120, {}, 0, {}, "192.168.3." + std::to_string(i % 250)},
                                                  {host, kTypeAaaa, kClassIn, true, 120, {}, 0, {}, "fe80::1:" + std::to_string(i)}}));
            break;
        case 1:
            datagrams.push_back(buildDnsResponse({{"_airplay._tcp.local.", kTypePtr, kClassIn, false, 4500,
                                                   "Living Room._airplay._tcp.local.", 0, {}, {}},
                                                  {"Living Room._airplay._tcp.local.", kTypeTxt, kClassIn, true, 4500, {}, 0,
                                                   {"deviceid=AA:BB:CC:DD:EE:FF", "features=0x5A7FFFF7,0x1E", "model=AppleTV6,2"}, {}}}));
            break;
        case 2:
            datagrams.push_back(buildDnsQuery({{"_remotepairing._tcp.local.", kTypePtr, false}, {host, kTypeAaaa, false}}));
            break;
        case 3: {
            std::vector<std::uint8_t> noise(60 + random() % 200);
            for (auto& byte : noise)
                byte = static_cast<std::uint8_t>(random());
            noise[2] = 0x84;
            datagrams.push_back(noise);
            break;
        }
        default: {
            // A pointer to itself in the answer's name.
            std::vector<std::uint8_t> loop = {0, 0, 0x84, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0xC0, 12, 0, 1, 0, 1, 0, 0, 0, 1, 0, 4, 1, 2, 3, 4};
            datagrams.push_back(loop);
            break;
        }
        }
    }
    return datagrams;
}

void ParseAndApplyMixedDatagrams(benchmark::State& state)
{
    const auto datagrams = mixedDatagrams();
    DiscoveryRecords records("_remotepairing._tcp.local.");
    const DatagramSource source{true, 3};
    for (auto _ : state) {
        for (const auto& datagram : datagrams) {
            if (const auto message = parseDnsMessage(datagram))
                records.apply(*message, source);
        }
        benchmark::DoNotOptimize(records.instanceCount());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(datagrams.size()));
    state.counters["datagrams_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * datagrams.size()), benchmark::Counter::kIsRate);
    state.counters["goal_datagrams_per_s"] = 100000;
}
BENCHMARK(ParseAndApplyMixedDatagrams);

void YardstickCopyEveryDatagram(benchmark::State& state)
{
    const auto datagrams = mixedDatagrams();
    std::vector<std::uint8_t> buffer(65535);
    for (auto _ : state) {
        for (const auto& datagram : datagrams) {
            std::memcpy(buffer.data(), datagram.data(), datagram.size());
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    state.counters["datagrams_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * datagrams.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(YardstickCopyEveryDatagram);

} // namespace
