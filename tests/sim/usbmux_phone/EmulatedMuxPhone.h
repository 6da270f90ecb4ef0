#pragma once
// A simulated phone on umockdev's bus in its screen-capture configuration, with the simulated
// mux on its usbmux interface's pipes. Users link tavrin_sim_phone_usb and run under the emulation.
#include "sim/phone_usb/SimulatedUsbBus.h"
#include "sim/phone_usb/SimulatedUsbPhone.h"
#include "sim/usbmux_phone/SimulatedMuxPhone.h"

namespace tavrin::sim {

inline constexpr unsigned int kUsbmuxInterface = 1;

struct EmulatedMuxPhone {
    explicit EmulatedMuxPhone(int version = 2) : mux(version)
    {
        options.startInCaptureMode = true;
        phone = &bus.attachPhone(options);
        phone->setInterfaceHandler(kUsbmuxInterface, mux);
    }

    // The mux outlives the bus, which tells it when the pipes close.
    SimulatedMuxPhone mux;
    SimulatedUsbBus bus;
    UsbPhoneOptions options;
    SimulatedUsbPhone* phone = nullptr;
};

} // namespace tavrin::sim
