// Cost of one diagnostic log line, alone and with eight threads writing at once.
#include "log/DiagnosticLog.h"

#include "platform/environment.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

void openBenchLog()
{
    static const bool opened = [] {
        const auto path = std::filesystem::temp_directory_path()
            / ("tavrin-log-bench-" + std::to_string(::getpid()) + ".log");
        platform::env::set("TAVRIN_LOG_FILE", path.string());
        diagnostics::startLog();
        return true;
    }();
    (void)opened;
}

void BM_LogLine(benchmark::State& state)
{
    openBenchLog();
    std::uint64_t index = 0;
    for (auto _ : state)
        diagnostics::log("usb_io bulk_read endpoint=0x81 bytes=16384 index=" + std::to_string(index++));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogLine);
BENCHMARK(BM_LogLine)->Threads(8)->UseRealTime();

void BM_LogWithLevel(benchmark::State& state)
{
    openBenchLog();
    for (auto _ : state)
        diagnostics::logWithLevel(diagnostics::Info, "capture", "capture status state=5 frames=1200 dropped=0");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogWithLevel);

} // namespace
