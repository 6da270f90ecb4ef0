#pragma once
// Process-wide state of the C interface. Lock order, outermost first: lifecycle lock, the
// preview-attach mutex, a context's lock, its preview mutex, the registry mutex, the product-type
// cache mutex. The registry mutex is held only for
// short map operations and never while a context lock is taken.
#include "api/MultiSessionContext.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace capture {
class WirelessReceiverHub;
}

namespace api {

struct ApiState {
    // Exclusive in im_initialize and im_shutdown; shared while something is created or refreshed.
    std::shared_mutex lifecycleLock;
    // Guards every field up to the product-type cache.
    std::mutex registryMutex;
    bool initialised = false;
    // Never reset, so a handle is never given out twice in one process.
    std::uint64_t nextHandle = 1;
    std::unordered_map<std::uint64_t, std::shared_ptr<MultiSessionContext>> registry;
    // Device keys of wired sessions that exist or are still stopping.
    std::unordered_set<std::string> busyDevices;
    // The handle-less session and its one preview window.
    std::shared_ptr<capture::ICaptureSession> implicitSession;
    std::unique_ptr<media::PreviewRenderer> implicitPreview;
    platform::WindowHandle implicitPreviewWindow = 0;
    SessionSettings implicitSettings;
    float implicitCornerRadius = 0.1784f;
    float implicitCornerExponent = 2.36f;

    // Serialises every attach and detach of a preview window, per-session and implicit.
    std::mutex previewAttachMutex;

    // Device key to product type, filled by the device refresh; only grows.
    std::mutex productTypeMutex;
    std::unordered_map<std::string, std::u16string> productTypes;

    // The one wireless receiver hub, created by the first wireless start. Copied out under the
    // registry mutex; never held across a hub operation.
    std::shared_ptr<capture::WirelessReceiverHub> wirelessHub;
};

// Created at first use and never freed: exports may run while the process exits.
ApiState& apiState();

} // namespace api
