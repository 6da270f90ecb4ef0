#pragma once
// The watch of one switch request: did the exact libusb-0.1 device interface of the selected
// phone (product id and serial) leave, come back and stay present? Notifications arrive on the
// notification thread; the main thread waits, lists the present interfaces, and decides.
#include "platform/device_notification.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace usb_switch {

struct WatchOutcome {
    bool removed = false;
    bool arrived = false;
    bool stable = false;
};

class ExactInterfaceTransition {
public:
    static constexpr std::chrono::seconds WatchLimit{15};
    static constexpr std::chrono::milliseconds PresencePoll{100};
    static constexpr std::chrono::nanoseconds StableFor{749'999'999};

    ExactInterfaceTransition(std::uint16_t productId, std::string serial);
    // Unregisters the notification.
    ~ExactInterfaceTransition();
    ExactInterfaceTransition(const ExactInterfaceTransition&) = delete;
    ExactInterfaceTransition& operator=(const ExactInterfaceTransition&) = delete;

    // Throws std::runtime_error "register exact libusb0 interface notification: configret=<n>".
    void registerNotification();
    // Watches until the interface has been stable or the watch limit has passed.
    WatchOutcome watch();

    // The notification thread's entry; never throws.
    void on_notification(platform::devtree::DeviceChange change, const std::string& interfacePath) noexcept;

private:
    bool exactInterfacePresent() const;

    std::uint16_t productId_;
    std::string serial_;
    std::unique_ptr<platform::devtree::DeviceNotification> registration_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::chrono::steady_clock::time_point stableSince_{};
    std::uint64_t generation_ = 0;
    bool removed_ = false;
    bool arrived_ = false;
};

} // namespace usb_switch
