#include "ExactInterfaceTransition.h"

#include "SwitchText.h"

#include "platform/device_tree.h"

#include <stdexcept>

namespace usb_switch {

using Clock = std::chrono::steady_clock;

ExactInterfaceTransition::ExactInterfaceTransition(std::uint16_t productId, std::string serial)
    : productId_(productId), serial_(std::move(serial))
{
}

ExactInterfaceTransition::~ExactInterfaceTransition()
{
    registration_.reset();
}

void ExactInterfaceTransition::registerNotification()
{
    int error = 0;
    registration_ = platform::devtree::DeviceNotification::start(
        [this](platform::devtree::DeviceChange change, const std::string& instanceId) {
            on_notification(change, platform::devtree::deviceInterfacePath(instanceId, LibUsb0DeviceInterfaceGuid));
        },
        error);
    if (!registration_)
        throw std::runtime_error("register exact libusb0 interface notification: configret=" + std::to_string(error));
}

void ExactInterfaceTransition::on_notification(platform::devtree::DeviceChange change,
                                               const std::string& interfacePath) noexcept
{
    try {
        if (!exact_interface_path_matches(interfacePath, productId_, serial_))
            return;
        std::lock_guard lock(mutex_);
        if (change == platform::devtree::DeviceChange::Removal) {
            removed_ = true;
            arrived_ = false;
        } else if (removed_) {
            arrived_ = true;
        } else {
            return;
        }
        ++generation_;
        stableSince_ = {};
        changed_.notify_all();
    } catch (...) {
    }
}

bool ExactInterfaceTransition::exactInterfacePresent() const
{
    const auto nodes = platform::devtree::DeviceTree().presentNodes();
    if (!nodes)
        return false;
    for (const auto& node : *nodes) {
        if (node.isInterface)
            continue;
        if (exact_interface_path_matches(
                platform::devtree::deviceInterfacePath(node.instanceId, LibUsb0DeviceInterfaceGuid), productId_,
                serial_))
            return true;
    }
    return false;
}

WatchOutcome ExactInterfaceTransition::watch()
{
    const auto deadline = Clock::now() + WatchLimit;
    std::unique_lock lock(mutex_);
    bool stable = false;
    for (;;) {
        const auto now = Clock::now();
        if (now >= deadline)
            break;
        if (removed_ && arrived_) {
            const std::uint64_t generation = generation_;
            lock.unlock();
            const bool present = exactInterfacePresent();
            lock.lock();
            const auto checked = Clock::now();
            if (present && removed_ && arrived_ && generation_ == generation) {
                if (stableSince_ == Clock::time_point{})
                    stableSince_ = checked;
                if (checked - stableSince_ > StableFor) {
                    stable = true;
                    break;
                }
            } else {
                stableSince_ = {};
            }
            changed_.wait_until(lock, std::min(checked + PresencePoll, deadline));
        } else {
            changed_.wait_until(lock, deadline);
        }
    }
    return {removed_, arrived_, stable};
}

} // namespace usb_switch
