// Bulk read throughput (bytes per second) and per-read time of the libusb-1.0 and libusb-0.1
// capture connections, reading from a simulated phone whose IN pipe never runs dry. The
// numbers include umockdev's ioctl forwarding, so they bound the transports' own overhead from
// above rather than predict a real phone's rate.
#include "sim/phone_usb/SimulatedUsbPhone.h"
#include "sim/phone_usb/SimulatedUsbBus.h"
#include "sim/phone_usb/UsbEmulation.h"

#include "transport/LibUsb0Connection.h"
#include "transport/LibusbContext.h"
#include "transport/QtUsbConnection.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using tavrin::sim::UsbPhoneOptions;
using tavrin::sim::SimulatedUsbBus;

struct Bench {
    Bench()
    {
        UsbPhoneOptions options;
        options.startInCaptureMode = true;
        phone = &bus.attachPhone(options);
        phone->stream().setEndlessDeviceBytes(true);
    }
    SimulatedUsbBus bus;
    tavrin::sim::SimulatedUsbPhone* phone = nullptr;
};

template <typename Connection>
void readLoop(benchmark::State& state, Connection& connection)
{
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(state.range(0)));
    std::size_t total = 0;
    for (auto _ : state)
        total += connection.read(buffer, 1000);
    state.SetBytesProcessed(static_cast<std::int64_t>(total));
    state.counters["time_per_read"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                           benchmark::Counter::kIs1000);
}

void BM_Libusb1BulkRead(benchmark::State& state)
{
    Bench bench;
    transport::LibusbContext context(false);
    auto connection = transport::QtUsbConnection::open(context.context(), {bench.phone->serial(), "", 0, 5});
    readLoop(state, connection);
}

void BM_Libusb0BulkRead(benchmark::State& state)
{
    Bench bench;
    auto connection = transport::LibUsb0Connection::open({bench.phone->serial(), "", 0, 5}, {});
    readLoop(state, connection);
}

// 512 bytes: one packet per read, the per-read cost; 64 KiB and 512 KiB: throughput.
BENCHMARK(BM_Libusb1BulkRead)->Arg(512)->Arg(64 << 10)->Arg(512 << 10)->UseRealTime();
BENCHMARK(BM_Libusb0BulkRead)->Arg(512)->Arg(64 << 10)->Arg(512 << 10)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    tavrin::sim::restartUnderUsbEmulationIfNeeded(argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
