#include "sim/phone_usb/PhoneDescriptors.h"

#include <algorithm>

namespace tavrin::sim {
namespace {

constexpr std::uint8_t kInterrupt = 0x03;

InterfaceSettingModel ptpInterface()
{
    return {0, 0, 0x06, 0x01, 0x01, {{0x81, 0x02, 512}, {0x02, 0x02, 512}, {0x83, kInterrupt, 64}}};
}

InterfaceSettingModel usbmuxInterface()
{
    return {1, 0, 0xFF, 0xFE, 0x02, {{0x84, 0x02, 512}, {0x04, 0x02, 512}}};
}

void append16(std::vector<std::uint8_t>& bytes, std::uint16_t value)
{
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

std::uint8_t interfaceCount(const ConfigurationModel& configuration)
{
    std::vector<std::uint8_t> numbers;
    for (const auto& setting : configuration.settings)
        if (std::find(numbers.begin(), numbers.end(), setting.interfaceNumber) == numbers.end())
            numbers.push_back(setting.interfaceNumber);
    return static_cast<std::uint8_t>(numbers.size());
}

} // namespace

std::vector<ConfigurationModel> normalConfigurations()
{
    return {
        {1, {ptpInterface()}},
        {2, {{0, 0, 0x03, 0x00, 0x00, {{0x83, kInterrupt, 64}}}}},
        {3, {ptpInterface(), usbmuxInterface()}},
        {4, {ptpInterface(), usbmuxInterface(), {2, 0, 0xFF, 0xFD, 0x01, {{0x85, 0x02, 512}, {0x05, 0x02, 512}}}}},
    };
}

std::vector<InterfaceSettingModel> defaultCaptureSettings()
{
    return {{2, 0, 0xFF, 0x2A, 0xFF, {{kCaptureInEndpoint, 0x02, 512}, {kCaptureOutEndpoint, 0x02, 512}}}};
}

std::vector<ConfigurationModel> captureConfigurations(const std::vector<InterfaceSettingModel>& captureSettings)
{
    auto configurations = normalConfigurations();
    ConfigurationModel capture{5, {ptpInterface(), usbmuxInterface()}};
    capture.settings.insert(capture.settings.end(), captureSettings.begin(), captureSettings.end());
    configurations.push_back(std::move(capture));
    return configurations;
}

std::vector<std::uint8_t> deviceDescriptorBytes(const DeviceModel& device)
{
    std::vector<std::uint8_t> bytes{18, 0x01};
    append16(bytes, 0x0200);
    bytes.insert(bytes.end(), {0x00, 0x00, 0x00, 64});
    append16(bytes, device.vendorId);
    append16(bytes, device.productId);
    append16(bytes, 0x1500);
    bytes.insert(bytes.end(), {kManufacturerStringIndex, kProductStringIndex,
                               device.serial.empty() ? std::uint8_t{0} : kSerialStringIndex,
                               static_cast<std::uint8_t>(device.configurations.size())});
    return bytes;
}

std::vector<std::uint8_t> configurationDescriptorBytes(const ConfigurationModel& configuration)
{
    std::vector<std::uint8_t> body;
    for (const auto& setting : configuration.settings) {
        body.insert(body.end(), {9, 0x04, setting.interfaceNumber, setting.alternateSetting,
                                 static_cast<std::uint8_t>(setting.endpoints.size()), setting.interfaceClass,
                                 setting.interfaceSubclass, setting.interfaceProtocol, 0});
        for (const auto& endpoint : setting.endpoints) {
            body.insert(body.end(), {7, 0x05, endpoint.address, endpoint.attributes});
            append16(body, endpoint.maxPacketSize);
            body.push_back(endpoint.attributes == kInterrupt ? 8 : 0);
        }
    }
    std::vector<std::uint8_t> bytes{9, 0x02};
    append16(bytes, static_cast<std::uint16_t>(9 + body.size()));
    bytes.insert(bytes.end(), {interfaceCount(configuration), configuration.value, 0, 0xC0, 250});
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

std::vector<std::uint8_t> allDescriptorBytes(const DeviceModel& device)
{
    auto bytes = deviceDescriptorBytes(device);
    for (const auto& configuration : device.configurations) {
        const auto part = configurationDescriptorBytes(configuration);
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    return bytes;
}

std::vector<std::uint8_t> stringDescriptorBytes(const DeviceModel& device, std::uint8_t index)
{
    if (index == 0)
        return {4, 0x03, 0x09, 0x04};
    std::string text;
    if (index == kManufacturerStringIndex)
        text = "Apple Inc.";
    else if (index == kProductStringIndex)
        text = "iPhone";
    else if (index == kSerialStringIndex && !device.serial.empty())
        text = device.serial;
    else
        return {};
    std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(2 + 2 * text.size()), 0x03};
    for (const char c : text)
        append16(bytes, static_cast<std::uint8_t>(c));
    return bytes;
}

} // namespace tavrin::sim
