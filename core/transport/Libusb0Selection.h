#pragma once
// Finding one Apple device through libusb-0.1.
#include "transport/UsbDeviceIdentity.h"

#include <optional>
#include <string>
#include <vector>

#include <usb.h>

namespace transport {

// "<bus dirname>:<bus location, 8 hex digits>:<device filename>"; empty without a bus record.
std::string topologyIdentityOf(const struct usb_device& device);
std::vector<QuickTimeInterface> collectQuickTimeInterfaces(const struct usb_device& device, std::uint8_t subclass);

// The caller holds the USB API lock exclusively. When a handle is wanted and a device comes
// back, the handle is open and belongs to the caller.
struct usb_device* selectLibusb0Device(const UsbDeviceSelection& selection, usb_dev_handle** handleOut,
                                bool requireQuickTimeActive, UsbDeviceIdentity* identityOut,
                                UsbMatchKind* matchKindOut);

std::optional<UsbDeviceIdentity> inspectLibusb0Device(const UsbDeviceSelection& selection,
                                                      bool requireQuickTimeActive);
std::optional<UsbDeviceIdentity> inspectLibusb0DeviceBySerial(const std::string& serial);
// 1 when the device with that serial could be opened through libusb-0.1.
int probeLibusb0Device(const std::string& serial);

} // namespace transport
