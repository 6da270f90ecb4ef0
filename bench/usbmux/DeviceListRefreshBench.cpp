// A device list refresh of 16 phones against the simulated usbmuxd: with every phone already
// known (which must open no tunnel) and with a cold cache (one lockdown session per phone).
#include "device/DeviceListRefresh.h"
#include "platform/environment.h"
#include "sim/usbmux/SimulatedUsbmuxd.h"
#include "support/TempDir.h"
#include "transport/UsbmuxEndpoint.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int PhoneCount = 16;

struct SixteenPhones {
    tavrin::test::TempDir folder;
    tavrin::sim::SimulatedUsbmuxd mux{platform::socket::Endpoint::unixPath((folder / "usbmuxd").string())};

    SixteenPhones()
    {
        std::vector<tavrin::sim::SimulatedPhone> phones;
        for (int index = 0; index < PhoneCount; ++index) {
            tavrin::sim::SimulatedPhone phone;
            phone.deviceId = static_cast<std::uint32_t>(index + 1);
            phone.udid = "00008101-00000000000000" + std::to_string(10 + index);
            phone.deviceName = "Phone " + std::to_string(index);
            phones.push_back(phone);
        }
        mux.setPhones(std::move(phones));
        platform::env::set(transport::UsbmuxdSocketAddressVariable, mux.socketAddress());
    }
    ~SixteenPhones() { platform::env::unset(transport::UsbmuxdSocketAddressVariable); }
};

void RefreshUnchangedPhones(benchmark::State& state)
{
    SixteenPhones testbed;
    transport::DeviceMetadataCache cache;
    if (transport::refreshDeviceList(cache, false).size() != PhoneCount) {
        state.SkipWithError("the simulated phones were not listed");
        return;
    }
    const std::uint64_t tunnelsBefore = testbed.mux.counters().tunnelsOpened;
    for (auto _ : state)
        benchmark::DoNotOptimize(transport::refreshDeviceList(cache, false));
    const std::uint64_t tunnels = testbed.mux.counters().tunnelsOpened - tunnelsBefore;
    state.counters["tunnels"] = static_cast<double>(tunnels);
    if (tunnels != 0)
        state.SkipWithError("a refresh of unchanged phones opened a tunnel");
}
BENCHMARK(RefreshUnchangedPhones)->Unit(benchmark::kMillisecond);

void RefreshWithColdCache(benchmark::State& state)
{
    SixteenPhones testbed;
    std::uint64_t tunnels = 0;
    for (auto _ : state) {
        transport::DeviceMetadataCache cache;
        const std::uint64_t before = testbed.mux.counters().tunnelsOpened;
        benchmark::DoNotOptimize(transport::refreshDeviceList(cache, false));
        tunnels += testbed.mux.counters().tunnelsOpened - before;
    }
    state.counters["tunnels_per_refresh"] = benchmark::Counter(static_cast<double>(tunnels), benchmark::Counter::kAvgIterations);
}
BENCHMARK(RefreshWithColdCache)->Unit(benchmark::kMillisecond);

} // namespace
