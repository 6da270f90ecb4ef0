#include "transport/LibusbSelection.h"

#include "transport/OpenDeviceRegistry.h"
#include "transport/QuickTimeInterfaceRules.h"
#include "transport/UsbCandidatePick.h"
#include "transport/UsbError.h"
#include "transport/SerialNormalization.h"

#include <algorithm>
#include <array>
#include <memory>

namespace transport {
namespace {

constexpr int kMaxPortDepth = 8;
constexpr int kSerialBufferSize = 256;

struct DeviceList {
    libusb_device** devices = nullptr;
    ssize_t count = 0;
    ~DeviceList()
    {
        if (devices != nullptr)
            libusb_free_device_list(devices, 1);
    }
};

struct LibusbCandidate {
    libusb_device* device = nullptr;
    std::uint8_t serialIndex = 0;
    UsbDeviceIdentity identity;
};

struct ConfigDescriptorDeleter {
    void operator()(libusb_config_descriptor* descriptor) const { libusb_free_config_descriptor(descriptor); }
};
using ConfigDescriptor = std::unique_ptr<libusb_config_descriptor, ConfigDescriptorDeleter>;

ConfigDescriptor configDescriptor(libusb_device* device, std::uint8_t index)
{
    libusb_config_descriptor* descriptor = nullptr;
    if (libusb_get_config_descriptor(device, index, &descriptor) != 0)
        return nullptr;
    return ConfigDescriptor(descriptor);
}

libusb_device_descriptor deviceDescriptor(libusb_device* device)
{
    libusb_device_descriptor descriptor{};
    if (const int result = libusb_get_device_descriptor(device, &descriptor); result != 0)
        throw UsbError("libusb_get_device_descriptor", result);
    return descriptor;
}

void refreshIdentity(libusb_device* device, const libusb_device_descriptor& descriptor, UsbDeviceIdentity& identity)
{
    identity.configurationCount = descriptor.bNumConfigurations;
    identity.topology = libusbPortPath(device);
    identity.highestConfigurationValue = 0;
    for (std::uint8_t i = 0; i < descriptor.bNumConfigurations; ++i)
        if (const auto configuration = configDescriptor(device, i))
            identity.highestConfigurationValue =
                std::max(identity.highestConfigurationValue, configuration->bConfigurationValue);
    identity.usbmuxInterface = bestQuickTimeInterface(collectQuickTimeInterfaces(device, kUsbmuxInterfaceSubclass));
    identity.usbmuxInterfacePresent = identity.usbmuxInterface.configurationValue != 0 ? 1 : 0;
    identity.quickTimeInterface = bestQuickTimeInterface(collectQuickTimeInterfaces(device, kQuickTimeInterfaceSubclass));
    identity.quickTimeInterfacePresent = identity.quickTimeInterface.configurationValue != 0 ? 1 : 0;

    libusb_device_handle* handle = nullptr;
    if (libusb_open(device, &handle) == 0) {
        int configuration = -1;
        if (libusb_get_configuration(handle, &configuration) == 0 && configuration >= 0 && configuration < 256) {
            identity.activeConfiguration = static_cast<std::uint8_t>(configuration);
            identity.activeConfigurationKnown = 1;
        }
        libusb_close(handle);
    }
}

std::vector<LibusbCandidate> appleCandidates(const DeviceList& list, const UsbDeviceSelection* selection)
{
    std::vector<LibusbCandidate> candidates;
    for (ssize_t i = 0; i < list.count; ++i) {
        libusb_device* device = list.devices[i];
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(device, &descriptor) != 0 || descriptor.idVendor != kAppleVendorId)
            continue;
        LibusbCandidate candidate;
        candidate.device = device;
        candidate.serialIndex = descriptor.iSerialNumber;
        UsbDeviceIdentity& identity = candidate.identity;
        identity.productId = descriptor.idProduct;
        identity.busNumber = libusb_get_bus_number(device);
        identity.deviceAddress = libusb_get_device_address(device);
        identity.configurationCount = descriptor.bNumConfigurations;
        identity.topology = libusbPortPath(device);
        if (selection != nullptr && selection->serial.empty() && !selection->topology.empty() &&
            identity.topology != selection->topology)
            continue;
        identity.serial = lookupOpenDeviceSerial(identity.topology);
        identity.opened = identity.serial.empty() ? 0 : 1;
        candidates.push_back(std::move(candidate));
    }
    return candidates;
}

DeviceList deviceList(libusb_context* context)
{
    DeviceList list;
    list.count = libusb_get_device_list(context, &list.devices);
    if (list.count < 0) {
        const auto code = static_cast<std::int32_t>(list.count);
        list.devices = nullptr;
        throw UsbError("libusb_get_device_list", code);
    }
    return list;
}

} // namespace

std::string libusbPortPath(libusb_device* device)
{
    std::array<std::uint8_t, kMaxPortDepth> ports{};
    const int depth = libusb_get_port_numbers(device, ports.data(), static_cast<int>(ports.size()));
    if (depth < 1)
        return {};
    std::string path = std::to_string(libusb_get_bus_number(device)) + ":";
    for (int i = 0; i < depth; ++i) {
        if (i > 0)
            path += '.';
        path += std::to_string(ports[static_cast<std::size_t>(i)]);
    }
    return path;
}

std::vector<QuickTimeInterface> collectQuickTimeInterfaces(libusb_device* device, std::uint8_t subclass)
{
    const libusb_device_descriptor descriptor = deviceDescriptor(device);
    std::vector<QuickTimeInterface> found;
    for (std::uint8_t c = 0; c < descriptor.bNumConfigurations; ++c) {
        const auto configuration = configDescriptor(device, c);
        if (!configuration)
            continue;
        for (int i = 0; i < configuration->bNumInterfaces; ++i) {
            const libusb_interface& interface = configuration->interface[i];
            for (int a = 0; a < interface.num_altsetting; ++a) {
                const libusb_interface_descriptor& setting = interface.altsetting[a];
                if (setting.bInterfaceClass != 0xFF || setting.bInterfaceSubClass != subclass)
                    continue;
                BulkPipeAccumulator pipes;
                for (int e = 0; e < setting.bNumEndpoints; ++e)
                    pipes.offerEndpoint(setting.endpoint[e].bEndpointAddress, setting.endpoint[e].bmAttributes,
                                        setting.endpoint[e].wMaxPacketSize);
                if (pipes.hasBothDirections())
                    found.push_back(pipes.interfaceRecord(configuration->bConfigurationValue,
                                                          setting.bInterfaceNumber, setting.bAlternateSetting));
            }
        }
    }
    return found;
}

std::string readSerialLibusb(libusb_device* device, std::uint8_t serialIndex, UsbDeviceIdentity& identity)
{
    if (serialIndex == 0)
        return {};
    libusb_device_handle* handle = nullptr;
    if (libusb_open(device, &handle) != 0)
        return {};
    identity.opened = 1;
    std::array<unsigned char, kSerialBufferSize> buffer{};
    const int length =
        libusb_get_string_descriptor_ascii(handle, serialIndex, buffer.data(), static_cast<int>(buffer.size()));
    libusb_close(handle);
    if (length < 1)
        return {};
    return std::string(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(length));
}

libusb_device* selectLibusbDevice(libusb_context* context, const UsbDeviceSelection& selection,
                                  UsbDeviceIdentity* identityOut, bool requireQuickTimeInterface)
{
    const DeviceList list = deviceList(context);
    std::vector<LibusbCandidate> candidates = appleCandidates(list, &selection);

    std::vector<UsbDeviceIdentity> identities;
    for (const auto& candidate : candidates)
        identities.push_back(candidate.identity);
    UsbCandidatePick pick = pickUsbCandidate(identities, selection);
    if (!pick.found) {
        std::vector<std::size_t> order(candidates.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        const auto productMatch = [&](std::size_t i) {
            return selection.productId != 0 && candidates[i].identity.productId == selection.productId;
        };
        std::stable_partition(order.begin(), order.end(), productMatch);
        for (const std::size_t i : order) {
            LibusbCandidate& candidate = candidates[i];
            if (candidate.identity.serial.empty())
                candidate.identity.serial = readSerialLibusb(candidate.device, candidate.serialIndex, candidate.identity);
            if (serialsMatch(candidate.identity.serial, selection.serial)) {
                pick = {i, true, UsbMatchKind::ExactSerial};
                break;
            }
        }
        if (!pick.found)
            return nullptr;
    }

    LibusbCandidate& chosen = candidates[pick.index];
    refreshIdentity(chosen.device, deviceDescriptor(chosen.device), chosen.identity);
    if (requireQuickTimeInterface && chosen.identity.quickTimeInterfacePresent == 0)
        return nullptr;
    if (identityOut != nullptr)
        *identityOut = chosen.identity;
    return libusb_ref_device(chosen.device);
}

std::vector<UsbDeviceIdentity> enumerateAppleLibusbDevices(libusb_context* context)
{
    const DeviceList list = deviceList(context);
    std::vector<UsbDeviceIdentity> identities;
    for (LibusbCandidate& candidate : appleCandidates(list, nullptr)) {
        if (candidate.identity.serial.empty())
            candidate.identity.serial = readSerialLibusb(candidate.device, candidate.serialIndex, candidate.identity);
        refreshIdentity(candidate.device, deviceDescriptor(candidate.device), candidate.identity);
        identities.push_back(std::move(candidate.identity));
    }
    return identities;
}

std::optional<UsbDeviceIdentity> inspectLibusbDevice(libusb_context* context, const UsbDeviceSelection& selection,
                                                     bool requireQuickTimeInterface)
{
    UsbDeviceIdentity identity;
    libusb_device* device = selectLibusbDevice(context, selection, &identity, requireQuickTimeInterface);
    if (device == nullptr)
        return std::nullopt;
    libusb_unref_device(device);
    return identity;
}

} // namespace transport
