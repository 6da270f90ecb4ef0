#pragma once
// The figures a latency benchmark prints beside its goal: the sample at a fraction of the sorted
// run (nearest rank below; 0 for a run without samples), and a run's median and 99th percentile
// as one value, also as the benchmark's counters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace tavrin::bench {

inline double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(fraction * static_cast<double>(values.size())))];
}

struct Spread {
    double p50 = 0;
    double p99 = 0;
};

inline Spread spreadOf(const std::vector<double>& values)
{
    return {percentile(values, 0.50), percentile(values, 0.99)};
}

// Counters "<prefix>p50_us" and "<prefix>p99_us".
inline void countMicroseconds(benchmark::State& state, const std::string& prefix, const Spread& spread)
{
    state.counters[prefix + "p50_us"] = spread.p50;
    state.counters[prefix + "p99_us"] = spread.p99;
}

} // namespace tavrin::bench
