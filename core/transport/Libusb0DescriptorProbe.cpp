#include "transport/Libusb0DescriptorProbe.h"

#include "transport/Libusb0Api.h"
#include "transport/QuickTimeInterfaceRules.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace transport {
namespace {

constexpr unsigned char kDeviceDescriptorType = 1;
constexpr unsigned char kConfigurationDescriptorType = 2;
constexpr std::uint8_t kInterfaceDescriptorType = 4;
constexpr std::uint8_t kEndpointDescriptorType = 5;
constexpr std::size_t kDeviceDescriptorLength = 18;
constexpr std::size_t kConfigurationHeaderLength = 9;
constexpr int kGetConfigurationTimeoutMs = 1000;

std::uint16_t littleEndian16(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

} // namespace

QuickTimeInterface parseQuickTimeConfigurationDescriptor(std::span<const std::uint8_t> bytes,
                                                         std::uint8_t expectedConfiguration)
{
    if (expectedConfiguration == 0 || bytes.size() < kConfigurationHeaderLength || bytes[0] < kConfigurationHeaderLength ||
        bytes[1] != kConfigurationDescriptorType || bytes[5] != expectedConfiguration)
        return {};

    QuickTimeInterface result;
    struct Candidate {
        std::uint8_t interfaceNumber;
        std::uint8_t alternateSetting;
        BulkPipeAccumulator pipes;
    };
    std::optional<Candidate> current;
    std::size_t offset = 0;
    while (bytes.size() - offset >= 2) {
        const std::uint8_t length = bytes[offset];
        const std::uint8_t type = bytes[offset + 1];
        if (length < 2 || length > bytes.size() - offset)
            return {};
        const auto descriptor = bytes.subspan(offset, length);
        if (type == kInterfaceDescriptorType) {
            current.reset();
            if (length >= 9 && descriptor[5] == 0xFF && descriptor[6] == kQuickTimeInterfaceSubclass)
                current = Candidate{descriptor[2], descriptor[3], {}};
        } else if (type == kEndpointDescriptorType && current && length >= 7) {
            current->pipes.offerEndpoint(descriptor[2], descriptor[3], littleEndian16(descriptor, 4));
            if (current->pipes.hasBothDirections())
                result = current->pipes.interfaceRecord(expectedConfiguration, current->interfaceNumber,
                                                        current->alternateSetting);
        }
        offset += length;
    }
    return result;
}

Libusb0DescriptorProbe readQuickTimeDescriptorViaHandle(usb_dev_handle* handle, std::uint8_t expectedConfiguration)
{
    const libusb0::Libusb0Api& api = libusb0::api();
    Libusb0DescriptorProbe probe;
    std::array<std::uint8_t, kDeviceDescriptorLength> device{};
    probe.lastDescriptorResult =
        api.getDescriptor(handle, kDeviceDescriptorType, 0, device.data(), static_cast<int>(device.size()));
    if (probe.lastDescriptorResult < static_cast<int>(kDeviceDescriptorLength))
        return probe;

    probe.configurationCount = device[17];
    for (std::uint8_t index = 0; index < probe.configurationCount; ++index) {
        std::array<std::uint8_t, kConfigurationHeaderLength> header{};
        probe.lastDescriptorResult = api.getDescriptor(handle, kConfigurationDescriptorType, index, header.data(),
                                                       static_cast<int>(header.size()));
        const std::uint16_t totalLength = littleEndian16(header, 2);
        if (probe.lastDescriptorResult < static_cast<int>(kConfigurationHeaderLength) ||
            header[0] < kConfigurationHeaderLength || header[1] != kConfigurationDescriptorType ||
            totalLength < kConfigurationHeaderLength)
            continue;
        std::vector<std::uint8_t> full(totalLength);
        probe.lastDescriptorResult =
            api.getDescriptor(handle, kConfigurationDescriptorType, index, full.data(), static_cast<int>(full.size()));
        if (probe.lastDescriptorResult < static_cast<int>(kConfigurationHeaderLength))
            continue;
        const auto received = std::min<std::size_t>(static_cast<std::size_t>(probe.lastDescriptorResult), full.size());
        probe.interface = parseQuickTimeConfigurationDescriptor(std::span(full).first(received), expectedConfiguration);
        if (probe.interface.configurationValue != 0)
            break;
    }

    const auto answer = libusb0::getConfiguration(handle, kGetConfigurationTimeoutMs);
    if (answer.known) {
        probe.activeConfiguration = answer.value;
        probe.activeConfigurationKnown = 1;
    }
    return probe;
}

} // namespace transport
