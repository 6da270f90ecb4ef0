#include "sim/phone_usb/SimulatedUsbBus.h"

#include "sim/phone_usb/PhoneDescriptors.h"

#include "sim/phone_usb/SimulatedUsbPhone.h"
#include "sim/phone_usb/UsbdevfsNode.h"

#include "platform/environment.h"

#include <fmt/format.h>

#include <filesystem>
#include <stdexcept>

namespace tavrin::sim {
namespace {

std::string hexUpper(const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    for (const std::uint8_t byte : bytes)
        text += fmt::format("{:02X}", byte);
    return text;
}

std::string interfacePath(const std::string& deviceSyspath, std::uint8_t configuration, std::uint8_t interfaceNumber)
{
    const std::string device = deviceSyspath.substr(deviceSyspath.rfind('/') + 1);
    return fmt::format("{}/{}:{}.{}", deviceSyspath, device, configuration, interfaceNumber);
}

} // namespace

bool SimulatedUsbBus::emulationActive()
{
    return platform::env::get("LD_PRELOAD").value_or("").find("libumockdev-preload") != std::string::npos;
}

SimulatedUsbBus::SimulatedUsbBus()
{
    if (!emulationActive())
        throw std::runtime_error("the simulated USB bus needs umockdev's preload library (run under umockdev-wrapper)");
    testbed_ = umockdev_testbed_new();
}

SimulatedUsbBus::~SimulatedUsbBus()
{
    std::unique_ptr<SimTimer> timer;
    {
        std::lock_guard lock(mutex_);
        timer = std::move(timer_);
    }
    // Joins a task in progress, which may still need the bus.
    timer.reset();
    // Device nodes go first: once they are detached no ioctl reaches a phone any more.
    nodes_.clear();
    phones_.clear();
    g_object_unref(testbed_);
}

SimulatedUsbPhone& SimulatedUsbBus::attachPhone(const UsbPhoneOptions& options)
{
    auto phone = std::make_unique<SimulatedUsbPhone>(*this, options);
    std::lock_guard lock(mutex_);
    phones_.push_back(std::move(phone));
    return *phones_.back();
}

void SimulatedUsbBus::schedule(std::chrono::steady_clock::duration delay, std::function<void()> task)
{
    std::lock_guard lock(mutex_);
    if (timer_)
        timer_->schedule(delay, std::move(task));
}

std::uint8_t SimulatedUsbBus::allocateAddress()
{
    // Addresses run on across buses, as a real bus hands them out: libusb-0.1 keeps the
    // records of device files it has seen and would take a reused number for the old device.
    static std::mutex addressLock;
    static std::uint8_t nextAddress = 2;
    std::lock_guard lock(addressLock);
    const std::uint8_t address = nextAddress;
    nextAddress = nextAddress >= 127 ? 2 : static_cast<std::uint8_t>(nextAddress + 1);
    return address;
}

UsbdevfsNode& SimulatedUsbBus::addDevice(const std::string& syspath, std::uint8_t address,
                                         const std::vector<std::uint8_t>& descriptors,
                                         const std::vector<std::pair<std::string, std::string>>& attributes,
                                         UsbDeviceBehaviour& behaviour)
{
    std::lock_guard lock(mutex_);
    const std::string devname = fmt::format("bus/usb/{:03}/{:03}", kBusNumber, address);
    auto node = std::make_unique<UsbdevfsNode>(testbed_, "/dev/" + devname, address, behaviour, *this);

    // usbfs nodes read back the raw descriptors; libusb-0.1 enumerates from them.
    const std::string hex = hexUpper(descriptors);
    std::string record = fmt::format("P: {}\nN: {}={}\n", syspath, devname, hex);
    record += fmt::format("E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\nE: BUSNUM={:03}\nE: DEVNUM={:03}\n"
                          "E: DEVNAME=/dev/{}\n",
                          kBusNumber, address, devname);
    for (const auto& [name, value] : attributes)
        record += fmt::format("A: {}={}\\n\n", name, value);
    record += fmt::format("A: busnum={}\\n\nA: devnum={}\\n\nA: speed=480\\n\nH: descriptors={}\n", kBusNumber,
                          address, hex);
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(testbed_, record.c_str(), &error)) {
        const std::string reason = error != nullptr ? error->message : "unknown";
        g_clear_error(&error);
        throw std::runtime_error("cannot add simulated USB device: " + reason);
    }
    nodes_.push_back(std::move(node));
    return *nodes_.back();
}

void SimulatedUsbBus::addInterface(const std::string& deviceSyspath, std::uint8_t configuration,
                                   const InterfaceSettingModel& setting)
{
    std::lock_guard lock(mutex_);
    const std::string record = fmt::format(
        "P: {}\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nA: bInterfaceNumber={:02x}\\n\n"
        "A: bAlternateSetting={:2}\\n\nA: bNumEndpoints={:02x}\\n\nA: bInterfaceClass={:02x}\\n\n"
        "A: bInterfaceSubClass={:02x}\\n\nA: bInterfaceProtocol={:02x}\\n\nA: authorized=1\\n\n",
        interfacePath(deviceSyspath, configuration, setting.interfaceNumber), setting.interfaceNumber,
        setting.alternateSetting, setting.endpoints.size(), setting.interfaceClass, setting.interfaceSubclass,
        setting.interfaceProtocol);
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(testbed_, record.c_str(), &error)) {
        const std::string reason = error != nullptr ? error->message : "unknown";
        g_clear_error(&error);
        throw std::runtime_error("cannot add simulated USB interface: " + reason);
    }
}

void SimulatedUsbBus::removeInterface(const std::string& deviceSyspath, std::uint8_t configuration,
                                      std::uint8_t interfaceNumber)
{
    std::lock_guard lock(mutex_);
    const std::string sysfs = "/sys" + interfacePath(deviceSyspath, configuration, interfaceNumber);
    umockdev_testbed_uevent(testbed_, sysfs.c_str(), "remove");
    umockdev_testbed_remove_device(testbed_, sysfs.c_str());
}

void SimulatedUsbBus::removeDevice(const std::string& syspath, const std::string& devnode)
{
    std::lock_guard lock(mutex_);
    const std::string sysfs = "/sys" + syspath;
    umockdev_testbed_uevent(testbed_, sysfs.c_str(), "remove");
    umockdev_testbed_remove_device(testbed_, sysfs.c_str());
    // The testbed leaves the device file behind; libusb-0.1 scans the files.
    gchar* root = umockdev_testbed_get_root_dir(testbed_);
    std::error_code error;
    std::filesystem::remove(std::string(root) + devnode, error);
    g_free(root);
}

void SimulatedUsbBus::setAttribute(const std::string& syspath, const std::string& name, const std::string& value)
{
    std::lock_guard lock(mutex_);
    const std::string sysfs = "/sys" + syspath;
    umockdev_testbed_set_attribute(testbed_, sysfs.c_str(), name.c_str(), value.c_str());
}

} // namespace tavrin::sim
