/*
 * Attaches one phone with the given serial to a simulated USB bus and forwards the unplug and
 * emulation calls to the simulation.
 */
#include "SimulatedPhoneOnBus.h"

#include "sim/phone_usb/SimulatedUsbBus.h"
#include "sim/phone_usb/SimulatedUsbPhone.h"
#include "sim/phone_usb/UsbEmulation.h"

namespace tavrin::test {

struct SimulatedPhoneOnBus::Bus {
    sim::SimulatedUsbBus bus;
    // Not owned here: the constructor points it at the phone attachPhone returned, so it is null
    // only until then.
    sim::SimulatedUsbPhone* phone = nullptr;
};

bool SimulatedPhoneOnBus::emulationActive()
{
    return sim::SimulatedUsbBus::emulationActive();
}

void SimulatedPhoneOnBus::restartUnderEmulationIfNeeded(char** argv)
{
    sim::restartUnderUsbEmulationIfNeeded(argv);
}

SimulatedPhoneOnBus::SimulatedPhoneOnBus(const std::string& serial) : bus_(std::make_unique<Bus>())
{
    sim::UsbPhoneOptions options;
    options.serial = serial;
    bus_->phone = &bus_->bus.attachPhone(options);
}

SimulatedPhoneOnBus::~SimulatedPhoneOnBus() = default;

void SimulatedPhoneOnBus::unplug()
{
    bus_->phone->unplug();
}

} // namespace tavrin::test
