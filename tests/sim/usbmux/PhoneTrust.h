#pragma once
// What a simulated phone remembers across connections: the hosts it paired with (and the
// certificate each made for it), the host of the last session, and the values set over
// lockdown. Every copy of a SimulatedPhone shares one.
#include "device/PropertyList.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace tavrin::sim {

struct PhoneTrust {
    mutable std::mutex lock;
    std::map<std::string, std::string> pairedHosts; // host id -> device certificate (PEM)
    std::optional<std::string> sessionHost;
    std::map<std::string, plist::Value> setValues; // "<domain>/<key>"
    int pairRequests = 0;
    int sessions = 0;
    int servicesStarted = 0;

    bool knows(const std::string& hostId) const
    {
        std::lock_guard guard(lock);
        return pairedHosts.contains(hostId);
    }
};

} // namespace tavrin::sim
