#include "ReconnectTestbed.h"

#include <fmt/format.h>

#include <fstream>
#include <stdexcept>

namespace tavrin::test {
namespace {

constexpr char RootHub[] = "/devices/pci0000:00/usb1";

std::string hex(const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    for (const auto byte : bytes)
        text += fmt::format("{:02X}", byte);
    return text;
}

std::vector<std::uint8_t> descriptorsOf(const BenchDevice& device)
{
    std::vector<std::uint8_t> bytes = {18, 1, 0, 2, 0, 0, 0, 64, 0xAC, 0x05,
                                       static_cast<std::uint8_t>(device.productId & 0xFF),
                                       static_cast<std::uint8_t>(device.productId >> 8), 0x08, 0x14, 1, 2,
                                       static_cast<std::uint8_t>(device.serialIndex ? 3 : 0), 4};
    for (int value = 1; value <= 4; ++value) {
        std::vector<std::uint8_t> configuration = {9, 2, 0, 0, 0, static_cast<std::uint8_t>(value), 0, 0xC0, 0xFA};
        std::uint8_t number = 0;
        if (value == device.configuration) {
            for (const auto& interface : device.interfaces) {
                configuration.insert(configuration.end(),
                                     {9, 4, number++, interface[2], 0, interface[0], interface[1], 0, 0});
            }
        }
        configuration[2] = static_cast<std::uint8_t>(configuration.size());
        configuration[4] = number;
        bytes.insert(bytes.end(), configuration.begin(), configuration.end());
    }
    return bytes;
}

} // namespace

ReconnectTestbed::ReconnectTestbed(const std::vector<BenchDevice>& devices, bool portControl, bool secondHubInterface)
{
    testbed_ = umockdev_testbed_new();
    std::string records = fmt::format(
        "P: {0}\nN: bus/usb/001/001\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\n"
        "A: idVendor=1d6b\\n\nA: idProduct=0002\\n\nA: bDeviceClass=09\\n\nA: bConfigurationValue=1\\n\n"
        "A: busnum=1\\n\nA: devnum=1\\n\n\n"
        "P: {0}/1-0:1.0\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nE: DRIVER=hub\nA: bInterfaceNumber=00\\n\n",
        RootHub);
    for (int port = 1; port <= 4; ++port)
        records += portControl ? fmt::format("A: usb1-port{}/disable=0\\n\n", port)
                               : fmt::format("A: usb1-port{}/connect_type=hotplug\\n\n", port);
    records += "\n";
    if (secondHubInterface)
        records += fmt::format("P: {}/1-0:1.1\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nE: DRIVER=hub\n\n", RootHub);
    int address = 2;
    for (const auto& device : devices) {
        records += fmt::format(
            "P: {}/1-{}\nN: bus/usb/001/{:03}\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n{}"
            "A: idVendor=05ac\\n\nA: idProduct={:04x}\\n\nA: serial={}\\n\nA: bConfigurationValue={}\\n\n"
            "A: bNumConfigurations=4\\n\nA: bDeviceClass=00\\n\nA: busnum=1\\n\nA: devnum={}\\n\n"
            "A: authorized=1\\n\nH: descriptors={}\n\n",
            RootHub, device.port, address, device.started ? "E: DRIVER=usb\n" : "", device.productId, device.serial,
            device.configuration, address, hex(descriptorsOf(device)));
        ++address;
    }
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(testbed_, records.c_str(), &error)) {
        const std::string reason = error != nullptr ? error->message : "unknown";
        g_clear_error(&error);
        throw std::runtime_error("cannot build the reconnect testbed: " + reason);
    }
}

ReconnectTestbed::~ReconnectTestbed()
{
    g_object_unref(testbed_);
}

std::string ReconnectTestbed::root() const
{
    gchar* root = umockdev_testbed_get_root_dir(testbed_);
    std::string text = root;
    g_free(root);
    return text;
}

std::string ReconnectTestbed::portDisable(int port) const
{
    std::ifstream in(root() + "/sys" + RootHub + "/1-0:1.0/usb1-port" + std::to_string(port) + "/disable");
    std::string text;
    std::getline(in, text);
    return text;
}

} // namespace tavrin::test
