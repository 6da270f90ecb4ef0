#include "transport/Libusb0Selection.h"

#include "transport/Libusb0Api.h"
#include "transport/Libusb0Runtime.h"
#include "transport/OpenDeviceRegistry.h"
#include "transport/QuickTimeInterfaceRules.h"
#include "transport/UsbApiLock.h"
#include "transport/UsbCandidatePick.h"
#include "transport/SerialNormalization.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <stdexcept>

namespace transport {
namespace {

constexpr int kGetConfigurationTimeoutMs = 1000;

struct Libusb0Candidate {
    struct usb_device* device = nullptr;
    UsbDeviceIdentity identity;
};

void initialiseOnce(const libusb0::Libusb0Api& api)
{
    static std::once_flag once;
    std::call_once(once, [&api] { api.init(); });
}

void rescan(const libusb0::Libusb0Api& api)
{
    if (api.findBusses() < 0)
        throw std::runtime_error("usb_find_busses: " + api.errorText());
    if (api.findDevices() < 0)
        throw std::runtime_error("usb_find_devices: " + api.errorText());
}

std::uint8_t highestConfigurationValue(const struct usb_device& device)
{
    std::uint8_t highest = 0;
    if (device.config == nullptr)
        return 0;
    for (int i = 0; i < device.descriptor.bNumConfigurations; ++i)
        highest = std::max(highest, device.config[i].bConfigurationValue);
    return highest;
}

void refreshDescriptorFields(const struct usb_device& device, UsbDeviceIdentity& identity)
{
    identity.configurationCount = device.descriptor.bNumConfigurations;
    identity.highestConfigurationValue = highestConfigurationValue(device);
    identity.topology = topologyIdentityOf(device);
}

UsbDeviceIdentity identityOf(struct usb_device& device, const UsbDeviceSelection& selection, const std::string& topology)
{
    UsbDeviceIdentity identity;
    identity.productId = device.descriptor.idProduct;
    identity.busNumber = device.bus != nullptr ? static_cast<std::uint8_t>(device.bus->location & 0xFF) : 0;
    identity.deviceAddress = device.devnum;
    refreshDescriptorFields(device, identity);
    identity.topology = topology;
    // A selection by serial must read the device's own string; the registry only stands in for
    // devices that this process holds open.
    if (selection.serial.empty())
        identity.serial = lookupOpenDeviceSerial(topology);
    identity.opened = identity.serial.empty() ? 0 : 1;
    return identity;
}

void storeActiveConfiguration(usb_dev_handle* handle, UsbDeviceIdentity& identity)
{
    const auto answer = libusb0::getConfiguration(handle, kGetConfigurationTimeoutMs);
    if (answer.known) {
        identity.activeConfiguration = answer.value;
        identity.activeConfigurationKnown = 1;
    }
}

std::vector<std::size_t> searchOrder(const std::vector<Libusb0Candidate>& candidates,
                                     const UsbDeviceSelection& selection)
{
    std::vector<std::size_t> order(candidates.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    const auto rank = [&](std::size_t i) {
        const bool topologyMatch = !selection.topology.empty() && candidates[i].identity.topology == selection.topology;
        const bool productMatch = selection.productId != 0 && candidates[i].identity.productId == selection.productId;
        return (topologyMatch ? 0 : 2) + (productMatch ? 0 : 1);
    };
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return rank(a) < rank(b); });
    return order;
}

} // namespace

std::string topologyIdentityOf(const struct usb_device& device)
{
    if (device.bus == nullptr)
        return {};
    return fmt::format("{}:{:08x}:{}", device.bus->dirname, device.bus->location, device.filename);
}

std::vector<QuickTimeInterface> collectQuickTimeInterfaces(const struct usb_device& device, std::uint8_t subclass)
{
    std::vector<QuickTimeInterface> found;
    if (device.config == nullptr)
        return found;
    for (int c = 0; c < device.descriptor.bNumConfigurations; ++c) {
        const usb_config_descriptor& configuration = device.config[c];
        for (int i = 0; i < configuration.bNumInterfaces && configuration.interface != nullptr; ++i) {
            const usb_interface& interface = configuration.interface[i];
            for (int a = 0; a < interface.num_altsetting && interface.altsetting != nullptr; ++a) {
                const usb_interface_descriptor& setting = interface.altsetting[a];
                if (setting.bInterfaceClass != 0xFF || setting.bInterfaceSubClass != subclass)
                    continue;
                BulkPipeAccumulator pipes;
                for (int e = 0; e < setting.bNumEndpoints && setting.endpoint != nullptr; ++e)
                    pipes.offerEndpoint(setting.endpoint[e].bEndpointAddress, setting.endpoint[e].bmAttributes,
                                        setting.endpoint[e].wMaxPacketSize);
                if (pipes.hasBothDirections())
                    found.push_back(pipes.interfaceRecord(configuration.bConfigurationValue,
                                                          setting.bInterfaceNumber, setting.bAlternateSetting));
            }
        }
    }
    return found;
}

struct usb_device* selectLibusb0Device(const UsbDeviceSelection& selection, usb_dev_handle** handleOut,
                                bool requireQuickTimeActive, UsbDeviceIdentity* identityOut,
                                UsbMatchKind* matchKindOut)
{
    const libusb0::Libusb0Api& api = libusb0::api();
    initialiseOnce(api);
    rescan(api);

    std::vector<Libusb0Candidate> candidates;
    for (usb_bus* bus = api.busses(); bus != nullptr; bus = bus->next) {
        for (struct usb_device* device = bus->devices; device != nullptr; device = device->next) {
            if (device->descriptor.idVendor != kAppleVendorId)
                continue;
            const std::string topology = topologyIdentityOf(*device);
            if (selection.serial.empty() && !selection.topology.empty() && topology != selection.topology)
                continue;
            candidates.push_back({device, identityOf(*device, selection, topology)});
        }
    }

    usb_dev_handle* handle = nullptr;
    std::size_t chosen = 0;
    UsbMatchKind kind = UsbMatchKind::NotFound;
    if (const UsbCandidatePick pick = pickUsbCandidate(
            [&] {
                std::vector<UsbDeviceIdentity> identities;
                for (const auto& candidate : candidates)
                    identities.push_back(candidate.identity);
                return identities;
            }(),
            selection);
        pick.found) {
        chosen = pick.index;
        kind = pick.kind;
    } else {
        for (const std::size_t i : searchOrder(candidates, selection)) {
            Libusb0Candidate& candidate = candidates[i];
            if (!candidate.identity.serial.empty() || candidate.device->descriptor.iSerialNumber == 0)
                continue;
            usb_dev_handle* opened = api.open(candidate.device);
            if (opened == nullptr)
                continue;
            candidate.identity.opened = 1;
            const std::string serial = libusb0::readSerialString(opened, candidate.device->descriptor.iSerialNumber);
            storeActiveConfiguration(opened, candidate.identity);
            if (!serial.empty())
                candidate.identity.serial = serial;
            if (serialsMatch(candidate.identity.serial, selection.serial)) {
                chosen = i;
                kind = UsbMatchKind::ExactSerial;
                handle = opened;
                break;
            }
            api.close(opened);
        }
        if (kind == UsbMatchKind::NotFound)
            return nullptr;
    }

    struct usb_device* device = candidates[chosen].device;
    UsbDeviceIdentity identity = candidates[chosen].identity;
    refreshDescriptorFields(*device, identity);
    identity.quickTimeInterface = bestQuickTimeInterface(collectQuickTimeInterfaces(*device, kQuickTimeInterfaceSubclass));
    identity.quickTimeInterfacePresent = identity.quickTimeInterface.configurationValue != 0 ? 1 : 0;

    const bool wantsDetails = handleOut != nullptr || requireQuickTimeActive || identityOut != nullptr;
    if (handle == nullptr && wantsDetails)
        handle = api.open(device);
    if (handle != nullptr && wantsDetails) {
        if (identityOut != nullptr && !selection.serial.empty() && device->descriptor.iSerialNumber != 0) {
            const std::string previousSerial = identity.serial;
            const std::string reread = libusb0::readSerialString(handle, device->descriptor.iSerialNumber);
            if (!reread.empty()) {
                if (!serialsMatch(reread, selection.serial)) {
                    discardOpenDeviceEntry(identity.topology, previousSerial);
                    api.close(handle);
                    throw std::runtime_error("selected libusb0 USB node serial differs from the requested iPhone; "
                                             "stale topology identity was discarded");
                }
                identity.serial = reread;
                identity.opened = 1;
            }
        }
        storeActiveConfiguration(handle, identity);
    }
    if (requireQuickTimeActive && !isQuickTimeConfigurationActive(identity)) {
        if (handle != nullptr)
            api.close(handle);
        return nullptr;
    }
    if (handleOut != nullptr) {
        if (handle == nullptr)
            handle = api.open(device);
        if (handle == nullptr)
            return nullptr;
        *handleOut = handle;
    } else if (handle != nullptr) {
        api.close(handle);
    }

    if (identityOut != nullptr)
        *identityOut = identity;
    if (matchKindOut != nullptr)
        *matchKindOut = kind;
    return device;
}

std::optional<UsbDeviceIdentity> inspectLibusb0Device(const UsbDeviceSelection& selection, bool requireQuickTimeActive)
{
    if (selection.serial.empty() && selection.topology.empty())
        return std::nullopt;
    if (!isLibusb0RuntimePresent())
        return std::nullopt;
    std::unique_lock lock(usbApiLock());
    UsbDeviceIdentity identity;
    if (selectLibusb0Device(selection, nullptr, requireQuickTimeActive, &identity, nullptr) == nullptr)
        return std::nullopt;
    return identity;
}

std::optional<UsbDeviceIdentity> inspectLibusb0DeviceBySerial(const std::string& serial)
{
    UsbDeviceSelection selection;
    selection.serial = serial;
    return inspectLibusb0Device(selection, false);
}

int probeLibusb0Device(const std::string& serial)
{
    const auto identity = inspectLibusb0DeviceBySerial(serial);
    return identity && identity->opened == 1 ? 1 : 0;
}

} // namespace transport
