#pragma once
// Notifications of USB devices arriving and leaving, named by the Windows-form instance ids of
// device_tree.h. Linux answer: a libudev monitor ("udev" events, so a new device's node already
// carries its permissions) read by the watch's own thread. A removal names the device as it was
// last seen present, since a removed node can no longer be read.
#include "platform/device_tree.h"

#include <functional>
#include <memory>
#include <string>

namespace platform::devtree {

enum class DeviceChange { Arrival, Removal };

class DeviceNotification {
public:
    // Runs on the watch's thread; it must not destroy the watch.
    using Callback = std::function<void(DeviceChange change, const std::string& instanceId)>;

    // Starts watching; nothing when the monitor cannot be set up (`error` gets the errno).
    static std::unique_ptr<DeviceNotification> start(Callback callback, int& error);

    // Stops the thread; no callback runs after it returns.
    ~DeviceNotification();
    DeviceNotification(const DeviceNotification&) = delete;
    DeviceNotification& operator=(const DeviceNotification&) = delete;

    struct State;

private:
    explicit DeviceNotification(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace platform::devtree
