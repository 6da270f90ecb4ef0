#pragma once
// A USB bus that real libusb-1.0 and libusb-0.1 see through umockdev: sysfs, udev and usbdevfs
// device nodes of simulated devices. The process (and its children) must run with umockdev's
// preload library (umockdev-wrapper); the constructor refuses otherwise.
#include "sim/phone_usb/SimTimer.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <umockdev.h>

namespace tavrin::sim {

class SimulatedUsbPhone;
struct InterfaceSettingModel;
struct UsbPhoneOptions;
class UsbDeviceBehaviour;
class UsbdevfsNode;

class SimulatedUsbBus {
public:
    SimulatedUsbBus();
    ~SimulatedUsbBus();
    SimulatedUsbBus(const SimulatedUsbBus&) = delete;
    SimulatedUsbBus& operator=(const SimulatedUsbBus&) = delete;

    // True when this process runs under umockdev's preload library.
    static bool emulationActive();

    SimulatedUsbPhone& attachPhone(const UsbPhoneOptions& options);

    // For the devices on the bus.
    static constexpr std::uint8_t kBusNumber = 1;
    std::uint8_t allocateAddress();
    UsbdevfsNode& addDevice(const std::string& syspath, std::uint8_t address, const std::vector<std::uint8_t>& descriptors,
                            const std::vector<std::pair<std::string, std::string>>& attributes,
                            UsbDeviceBehaviour& behaviour);
    // The interface nodes the kernel makes for the device's active configuration
    // ("<device>:<configuration>.<interface>"); they go with their device.
    void addInterface(const std::string& deviceSyspath, std::uint8_t configuration,
                      const InterfaceSettingModel& setting);
    void removeInterface(const std::string& deviceSyspath, std::uint8_t configuration, std::uint8_t interfaceNumber);
    void removeDevice(const std::string& syspath, const std::string& devnode);
    void setAttribute(const std::string& syspath, const std::string& name, const std::string& value);
    // Runs device-side work later; nothing runs once the bus is being taken down.
    void schedule(std::chrono::steady_clock::duration delay, std::function<void()> task);

private:
    std::mutex mutex_;
    UMockdevTestbed* testbed_ = nullptr;
    // Nodes outlive their enumeration so that stale handles keep getting ENODEV.
    std::vector<std::unique_ptr<UsbdevfsNode>> nodes_;
    std::vector<std::unique_ptr<SimulatedUsbPhone>> phones_;
    std::unique_ptr<SimTimer> timer_ = std::make_unique<SimTimer>();
};

} // namespace tavrin::sim
