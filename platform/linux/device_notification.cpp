#include "platform/device_notification.h"

#include <cerrno>
#include <map>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

#include <libudev.h>

namespace platform::devtree {

struct DeviceNotification::State {
    Callback callback;
    udev* context = nullptr;
    udev_monitor* monitor = nullptr;
    int stopEvent = -1;
    std::thread thread;
    // Instance ids of the devices seen present, by sysfs name, to name a removal.
    std::map<std::string, std::string> knownDevices;
    DeviceTree tree;

    ~State()
    {
        if (monitor != nullptr)
            udev_monitor_unref(monitor);
        if (context != nullptr)
            udev_unref(context);
        if (stopEvent >= 0)
            ::close(stopEvent);
    }

    void remember()
    {
        if (const auto nodes = tree.presentNodes())
            for (const auto& node : *nodes)
                if (!node.isInterface)
                    knownDevices[node.sysName] = node.instanceId;
    }

    void handle(udev_device* device)
    {
        const char* type = udev_device_get_devtype(device);
        const char* action = udev_device_get_action(device);
        const char* name = udev_device_get_sysname(device);
        if (type == nullptr || action == nullptr || name == nullptr || std::string_view(type) != "usb_device")
            return;
        const std::string sysName = name;
        const std::string_view verb = action;
        if (verb == "add") {
            const auto id = tree.instanceId(sysName);
            if (!id)
                return;
            knownDevices[sysName] = *id;
            callback(DeviceChange::Arrival, *id);
        } else if (verb == "remove") {
            const auto known = knownDevices.find(sysName);
            if (known == knownDevices.end())
                return;
            const std::string id = known->second;
            knownDevices.erase(known);
            callback(DeviceChange::Removal, id);
        }
    }

    void run()
    {
        pollfd fds[2] = {{udev_monitor_get_fd(monitor), POLLIN, 0}, {stopEvent, POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if ((fds[1].revents & POLLIN) != 0)
                return;
            if ((fds[0].revents & POLLIN) != 0) {
                if (udev_device* device = udev_monitor_receive_device(monitor)) {
                    handle(device);
                    udev_device_unref(device);
                }
            }
        }
    }
};

std::unique_ptr<DeviceNotification> DeviceNotification::start(Callback callback, int& error)
{
    auto state = std::make_unique<State>();
    state->callback = std::move(callback);
    error = 0;
    state->context = udev_new();
    if (state->context == nullptr) {
        error = errno != 0 ? errno : ENOMEM;
        return nullptr;
    }
    state->monitor = udev_monitor_new_from_netlink(state->context, "udev");
    if (state->monitor == nullptr) {
        error = errno != 0 ? errno : ENODEV;
        return nullptr;
    }
    if (const int result = udev_monitor_filter_add_match_subsystem_devtype(state->monitor, "usb", "usb_device");
        result < 0) {
        error = -result;
        return nullptr;
    }
    if (const int result = udev_monitor_enable_receiving(state->monitor); result < 0) {
        error = -result;
        return nullptr;
    }
    state->stopEvent = ::eventfd(0, EFD_CLOEXEC);
    if (state->stopEvent < 0) {
        error = errno;
        return nullptr;
    }
    // Listening starts before the snapshot, so a device that arrives in between is not missed.
    state->remember();
    State* running = state.get();
    state->thread = std::thread([running] { running->run(); });
    return std::unique_ptr<DeviceNotification>(new DeviceNotification(std::move(state)));
}

DeviceNotification::DeviceNotification(std::unique_ptr<State> state) : state_(std::move(state)) {}

DeviceNotification::~DeviceNotification()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(state_->stopEvent, &one, sizeof one);
    if (state_->thread.joinable())
        state_->thread.join();
}

} // namespace platform::devtree
