#pragma once
// Finding one Apple device through libusb-1.0.
#include "transport/UsbDeviceIdentity.h"

#include <optional>
#include <string>
#include <vector>

#include <libusb.h>

namespace transport {

// "<bus>:<port>.<port>..." in decimal; empty when the device reports no port.
std::string libusbPortPath(libusb_device* device);
std::vector<QuickTimeInterface> collectQuickTimeInterfaces(libusb_device* device, std::uint8_t subclass);
// The serial string, read by opening the device briefly; empty when that is not possible.
std::string readSerialLibusb(libusb_device* device, std::uint8_t serialIndex, UsbDeviceIdentity& identity);

// Returns the device with one reference for the caller, or null.
libusb_device* selectLibusbDevice(libusb_context* context, const UsbDeviceSelection& selection,
                                  UsbDeviceIdentity* identityOut, bool requireQuickTimeInterface);
std::vector<UsbDeviceIdentity> enumerateAppleLibusbDevices(libusb_context* context);
std::optional<UsbDeviceIdentity> inspectLibusbDevice(libusb_context* context, const UsbDeviceSelection& selection,
                                                     bool requireQuickTimeInterface);

} // namespace transport
