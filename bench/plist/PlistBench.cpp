// Read and write throughput of the property-list code on a document of about 1 MiB, shaped like
// the device lists and lockdown answers it carries: dictionaries of short keys, strings, integers,
// some Base64 data and text that needs entities.
#include "device/PropertyList.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

plist::Value device(int index)
{
    plist::Value::DictionaryType properties{
        {"ConnectionSpeed", plist::Value(480000000)},
        {"ConnectionType", plist::Value("USB")},
        {"DeviceID", plist::Value(index)},
        {"LocationID", plist::Value(std::int64_t{336592896} + index)},
        {"ProductID", plist::Value(4776)},
        {"SerialNumber", plist::Value("00008030-001A35E11E88802E-" + std::to_string(index))},
        {"DeviceName", plist::Value("Bench & Co's \"phone\" <" + std::to_string(index) + ">")},
        {"BatteryLevel", plist::Value::real(0.01 * (index % 100))},
        {"Charging", plist::Value(index % 2 == 0)},
        {"Certificate", plist::Value::data("LS0tLS1CRUdJTiBDRVJUSUZJQ0FURS0tLS0tCk1JSUM4RENDQWRpZ0F3SUJBZ0lCQURB"
                                           "TkJna3Foa2lHOXcwQkFRVUZBREE2TVRZd05BWURWUVFEREMxRA==")},
    };
    return plist::Value(plist::Value::DictionaryType{
        {"DeviceID", plist::Value(index)},
        {"MessageType", plist::Value("Attached")},
        {"Properties", plist::Value(std::move(properties))},
    });
}

plist::Value oneMebibyteValue()
{
    plist::Value::ArrayType devices;
    std::size_t size = 0;
    for (int index = 0; size < (1u << 20); ++index) {
        devices.push_back(device(index));
        if (index % 64 == 0)
            size = plist::serialize(plist::Value(plist::Value::ArrayType(devices))).size();
    }
    return plist::Value(plist::Value::DictionaryType{{"DeviceList", plist::Value(std::move(devices))}});
}

const plist::Value& sampleValue()
{
    static const plist::Value value = oneMebibyteValue();
    return value;
}

void readDocument(benchmark::State& state)
{
    const std::string document = plist::serialize(sampleValue());
    for (auto _ : state)
        benchmark::DoNotOptimize(plist::parse(document));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
    state.counters["document_bytes"] = static_cast<double>(document.size());
}

void writeDocument(benchmark::State& state)
{
    const plist::Value& value = sampleValue();
    std::size_t written = 0;
    for (auto _ : state) {
        std::string document = plist::serialize(value);
        written = document.size();
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * written));
}

BENCHMARK(readDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(writeDocument)->Unit(benchmark::kMillisecond);

} // namespace
