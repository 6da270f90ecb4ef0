#pragma once
// Process-wide state of the C interface. Lock order, outermost first: lifecycle lock, then the
// registry mutex; the registry mutex is held only for short operations.
#include <cstdint>
#include <mutex>
#include <shared_mutex>

namespace api {

struct ApiState {
    // Exclusive in im_initialize and im_shutdown; shared while something is created or started.
    std::shared_mutex lifecycleLock;
    // Guards every field below.
    std::mutex registryMutex;
    bool initialised = false;
    // Never reset, so a handle is never given out twice in one process.
    std::uint64_t nextHandle = 1;
};

// Created at first use and never freed: exports may run while the process exits.
ApiState& apiState();

} // namespace api
