#pragma once
// Reading the screen-capture interface from the descriptors a phone reports through an open
// libusb-0.1 handle, while it commits a freshly activated configuration.
#include "transport/UsbDeviceIdentity.h"

#include <cstdint>
#include <span>

#include <usb.h>

namespace transport {

struct Libusb0DescriptorProbe {
    QuickTimeInterface interface;
    std::uint8_t configurationCount = 0;
    std::uint8_t activeConfiguration = 0;
    std::uint8_t activeConfigurationKnown = 0;
    std::int32_t lastDescriptorResult = 0;
};

Libusb0DescriptorProbe readQuickTimeDescriptorViaHandle(usb_dev_handle* handle, std::uint8_t expectedConfiguration);
// The last screen-capture interface setting of that configuration that has both bulk pipes;
// all zero for any other configuration or a malformed descriptor.
QuickTimeInterface parseQuickTimeConfigurationDescriptor(std::span<const std::uint8_t> bytes,
                                                         std::uint8_t expectedConfiguration);

} // namespace transport
