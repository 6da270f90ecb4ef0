// Tavrin.UsbConfigurationSwitch: switches one exact Apple phone into a USB configuration and
// back through libusb-0.1 and reports, by exit code and one-line diagnostics, whether the system
// saw it leave and come back; its reconnect modes cycle the phone's hub port.
#include "ExactInterfaceTransition.h"
#include "SwitchExitCode.h"
#include "SwitchOutput.h"
#include "SwitchText.h"
#include "UsbDeviceReconnect.h"

#include "transport/Libusb0Selection.h"

#include <cerrno>
#include <string>
#include <vector>

#include <usb.h>

namespace usb_switch {
namespace {

constexpr std::uint16_t AppleVendorId = 0x05AC;
constexpr int RequestTimeoutMs = 1000;
constexpr int SerialBufferSize = 256;
constexpr std::uint8_t QuickTimeClass = 0xFF;
constexpr std::uint8_t QuickTimeSubClass = 0x2A;

struct Arguments {
    std::string mode;
    std::string serial;
    std::string topology;
    std::string scope;
    std::uint8_t configuration = 0;
    std::uint64_t deadline = 0;
    bool reconnect = false;
    bool afterDriverInstall = false;
    bool elevated = false;
};

int parseArguments(const std::vector<std::string>& args, Arguments& out)
{
    if (args.size() < 4 || args.size() > 5)
        return WrongArgumentCount;
    out.mode = args[0];
    const std::string& mode = out.mode;
    const bool plain = mode == "activate" || mode == "restore" || mode == "inspect";
    out.reconnect = mode == "reconnect" || mode == "reconnect-elevated" || mode == "reconnect-driver"
        || mode == "reconnect-driver-elevated";
    out.afterDriverInstall = mode == "reconnect-driver" || mode == "reconnect-driver-elevated";
    out.elevated = mode == "reconnect-elevated" || mode == "reconnect-driver-elevated";
    if (!plain && !out.reconnect)
        return UnknownMode;
    if ((plain && args.size() == 5) || (out.elevated && args.size() == 4))
        return WrongArgumentCount;
    out.serial = normalize(narrow_ascii(args[1]));
    if (out.serial.empty())
        return BadSerial;
    out.topology = narrow_ascii(args[3]);
    out.scope = topology_scope(out.topology);
    const auto configuration = parse_decimal(args[2]);
    if (!configuration || *configuration < 1 || *configuration > 255)
        return BadNumber;
    out.configuration = static_cast<std::uint8_t>(*configuration);
    if (out.reconnect && args.size() == 5) {
        const auto deadline = parse_decimal(args[4]);
        if (!deadline || *deadline == 0)
            return BadNumber;
        out.deadline = *deadline;
    }
    return Success;
}

int selectDevice(const Arguments& args, struct usb_device*& selected)
{
    usb_init();
    if (usb_find_busses() < 0 || usb_find_devices() < 0)
        return ScanFailed;
    struct usb_bus* busses = usb_get_busses();
    if (busses == nullptr)
        return NoAppleDevice;
    bool appleSeen = false;
    int exactMatches = 0;
    int scopeMatches = 0;
    struct usb_device* exact = nullptr;
    struct usb_device* scoped = nullptr;
    for (struct usb_bus* bus = busses; bus != nullptr; bus = bus->next) {
        for (struct usb_device* device = bus->devices; device != nullptr; device = device->next) {
            if (device->descriptor.idVendor != AppleVendorId)
                continue;
            appleSeen = true;
            const std::string identity = transport::topologyIdentityOf(*device);
            if (!args.topology.empty() && args.topology == identity) {
                ++exactMatches;
                exact = device;
            }
            if (!args.scope.empty() && args.scope == topology_scope(identity)) {
                ++scopeMatches;
                scoped = device;
            }
        }
    }
    if (exactMatches > 1)
        return Ambiguous;
    if (exactMatches == 1) {
        selected = exact;
        return Success;
    }
    if (scopeMatches == 1) {
        selected = scoped;
        return Success;
    }
    if (scopeMatches > 1)
        return Ambiguous;
    if (!appleSeen)
        return NoAppleDevice;
    return args.scope.empty() ? Ambiguous : TopologyNotFound;
}

// Opens the device, proves its serial and reads its active configuration.
int verifyIdentity(struct usb_device* device, const Arguments& args, usb_dev_handle*& handle,
                   std::uint8_t& activeConfiguration)
{
    handle = usb_open(device);
    if (handle == nullptr)
        return OpenFailed;
    const auto fail = [&](int code, const char* line) {
        usb_close(handle);
        handle = nullptr;
        if (line != nullptr)
            errorLine(line);
        return code;
    };
    if (device->descriptor.iSerialNumber == 0)
        return fail(SerialUnreadable, "identity_unverified reason=serial_unreadable");
    char serial[SerialBufferSize] = {};
    const int length = usb_get_string_simple(handle, device->descriptor.iSerialNumber, serial, sizeof serial);
    if (length < 1 || length > SerialBufferSize)
        return fail(SerialUnreadable, "identity_unverified reason=serial_unreadable");
    if (normalize(std::string_view(serial, static_cast<std::size_t>(length))) != args.serial)
        return fail(SerialMismatch, "identity_unverified reason=serial_mismatch");
    char configuration = 0;
    if (usb_control_msg(handle, 0x80, 8, 0, 0, &configuration, 1, RequestTimeoutMs) != 1)
        return fail(ConfigurationUnreadable, nullptr);
    activeConfiguration = static_cast<std::uint8_t>(configuration);
    return Success;
}

bool hasQuickTimeConfiguration(const struct usb_device& device, std::uint8_t value)
{
    if (device.config == nullptr)
        return false;
    for (int c = 0; c < device.descriptor.bNumConfigurations; ++c) {
        const struct usb_config_descriptor& configuration = device.config[c];
        if (configuration.bConfigurationValue != value || configuration.interface == nullptr)
            continue;
        for (int i = 0; i < configuration.bNumInterfaces; ++i) {
            const struct usb_interface& interface = configuration.interface[i];
            for (int a = 0; a < interface.num_altsetting; ++a)
                if (interface.altsetting[a].bInterfaceClass == QuickTimeClass
                    && interface.altsetting[a].bInterfaceSubClass == QuickTimeSubClass)
                    return true;
        }
    }
    return false;
}

int switchAndWatch(struct usb_device* device, usb_dev_handle* handle, const Arguments& args)
{
    ExactInterfaceTransition transition(device->descriptor.idProduct, args.serial);
    try {
        transition.registerNotification();
    } catch (const std::exception& error) {
        usb_close(handle);
        errorLine(std::string("notification_failed error=") + error.what());
        return NotificationFailed;
    }
    const int index = args.mode == "activate" ? 2 : 0;
    errno = 0;
    const int result = usb_control_msg(handle, 0x40, 0x52, 0, index, nullptr, 0, RequestTimeoutMs);
    const int lastError = errno;
    printLine("request_sent result=" + std::to_string(result) + " win32_error=" + std::to_string(lastError));
    // The handle stays open: the phone may already be gone; the process end releases it.
    const WatchOutcome outcome = transition.watch();
    printLine(std::string("reenumeration removed=") + flag(outcome.removed) + " arrived=" + flag(outcome.arrived)
              + " stable=" + flag(outcome.stable));
    if (outcome.stable)
        return Success;
    if (outcome.removed)
        return NotStable;
    return result < 0 ? RequestFailed : NoRemoval;
}

int run(const std::vector<std::string>& argv)
{
    Arguments args;
    if (const int code = parseArguments(argv, args); code != Success)
        return code;
    if (args.reconnect) {
        if (args.elevated)
            return relaunch_elevated(args.serial, args.deadline, args.afterDriverInstall);
        return reconnect_selected_apple_usb(args.serial, args.deadline, args.afterDriverInstall);
    }

    struct usb_device* device = nullptr;
    if (const int code = selectDevice(args, device); code != Success)
        return code;
    usb_dev_handle* handle = nullptr;
    std::uint8_t active = 0;
    if (const int code = verifyIdentity(device, args, handle, active); code != Success)
        return code;
    if (args.mode == "inspect") {
        printLine("identity_verified=true active_configuration=" + std::to_string(active));
        usb_close(handle);
        return Success;
    }
    const bool activate = args.mode == "activate";
    if ((activate && active == args.configuration) || (!activate && active != args.configuration)) {
        usb_close(handle);
        return NothingToDo;
    }
    if (!activate && !hasQuickTimeConfiguration(*device, args.configuration)) {
        usb_close(handle);
        return NoQuickTimeConfiguration;
    }
    return switchAndWatch(device, handle, args);
}

} // namespace
} // namespace usb_switch

int main(int argc, char** argv)
{
    return usb_switch::run(argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>());
}
