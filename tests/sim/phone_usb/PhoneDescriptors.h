#pragma once
// The USB descriptors of a simulated iPhone: its normal configurations (PTP, usbmux) and the
// hidden screen-capture configuration it adds after the host's activation request.
#include <cstdint>
#include <string>
#include <vector>

namespace tavrin::sim {

struct EndpointModel {
    std::uint8_t address = 0;
    std::uint8_t attributes = 0x02; // bulk
    std::uint16_t maxPacketSize = 512;
};

struct InterfaceSettingModel {
    std::uint8_t interfaceNumber = 0;
    std::uint8_t alternateSetting = 0;
    std::uint8_t interfaceClass = 0;
    std::uint8_t interfaceSubclass = 0;
    std::uint8_t interfaceProtocol = 0;
    std::vector<EndpointModel> endpoints;
};

struct ConfigurationModel {
    std::uint8_t value = 1;
    std::vector<InterfaceSettingModel> settings;
};

struct DeviceModel {
    std::uint16_t vendorId = 0x05AC;
    std::uint16_t productId = 0x12A8;
    std::string serial;
    std::vector<ConfigurationModel> configurations;
};

inline constexpr std::uint8_t kManufacturerStringIndex = 1;
inline constexpr std::uint8_t kProductStringIndex = 2;
inline constexpr std::uint8_t kSerialStringIndex = 3;

// Screen-capture pipes of the capture configuration.
inline constexpr std::uint8_t kCaptureInEndpoint = 0x86;
inline constexpr std::uint8_t kCaptureOutEndpoint = 0x06;

// Configurations 1..4 of a phone in normal operation.
std::vector<ConfigurationModel> normalConfigurations();
// The normal configurations plus configuration 5 with the screen-capture interface (class 0xFF,
// subclass 0x2A) whose settings are given.
std::vector<ConfigurationModel> captureConfigurations(const std::vector<InterfaceSettingModel>& captureSettings);
// One capture interface setting, alternate 0, with the bulk pipe pair.
std::vector<InterfaceSettingModel> defaultCaptureSettings();

std::vector<std::uint8_t> deviceDescriptorBytes(const DeviceModel& device);
std::vector<std::uint8_t> configurationDescriptorBytes(const ConfigurationModel& configuration);
// The device descriptor followed by every configuration, as Linux's sysfs and usbfs give them.
std::vector<std::uint8_t> allDescriptorBytes(const DeviceModel& device);
// A string descriptor (UTF-16LE of an ASCII text); index 0 gives the language list.
std::vector<std::uint8_t> stringDescriptorBytes(const DeviceModel& device, std::uint8_t index);

} // namespace tavrin::sim
