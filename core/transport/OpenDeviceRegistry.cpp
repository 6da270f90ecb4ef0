#include "transport/OpenDeviceRegistry.h"

#include "transport/SerialNormalization.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace transport {
namespace {

struct OpenDeviceEntry {
    std::string serial;
    std::uint64_t openCount = 0;
};

struct OpenDeviceRegistry {
    std::mutex mutex;
    std::unordered_map<std::string, OpenDeviceEntry> entries;
};

OpenDeviceRegistry& registry()
{
    // Never destroyed: connections may still close during static destruction.
    static auto* instance = new OpenDeviceRegistry;
    return *instance;
}

} // namespace

bool registerOpenDevice(std::string_view topology, std::string_view serial)
{
    if (topology.empty() || serial.empty())
        return false;
    OpenDeviceRegistry& r = registry();
    std::lock_guard guard(r.mutex);
    auto [entry, added] = r.entries.try_emplace(std::string(topology), OpenDeviceEntry{std::string(serial), 0});
    if (!added && !serialsMatch(entry->second.serial, serial))
        return false;
    ++entry->second.openCount;
    return true;
}

void unregisterOpenDevice(std::string_view topology, std::string_view serial)
{
    if (topology.empty() || serial.empty())
        return;
    OpenDeviceRegistry& r = registry();
    std::lock_guard guard(r.mutex);
    const auto entry = r.entries.find(std::string(topology));
    if (entry == r.entries.end() || !serialsMatch(entry->second.serial, serial))
        return;
    if (entry->second.openCount < 2)
        r.entries.erase(entry);
    else
        --entry->second.openCount;
}

std::string lookupOpenDeviceSerial(std::string_view topology)
{
    OpenDeviceRegistry& r = registry();
    std::lock_guard guard(r.mutex);
    const auto entry = r.entries.find(std::string(topology));
    return entry == r.entries.end() ? std::string() : entry->second.serial;
}

void discardOpenDeviceEntry(std::string_view topology, std::string_view serial)
{
    if (topology.empty() || serial.empty())
        return;
    OpenDeviceRegistry& r = registry();
    std::lock_guard guard(r.mutex);
    const auto entry = r.entries.find(std::string(topology));
    if (entry != r.entries.end() && serialsMatch(entry->second.serial, serial))
        r.entries.erase(entry);
}

} // namespace transport
