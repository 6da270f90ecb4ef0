#include "devtree/SysfsFixture.h"

#include <fstream>
#include <stdexcept>

namespace tavrin::test {
namespace fs = std::filesystem;
namespace {

void writeFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string hex4(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

std::string deviceDescriptors(const FixtureDevice& described)
{
    std::string bytes = {18, 1, 0, 2, static_cast<char>(described.isHub ? 9 : 0), 0, 0, 64,
                         static_cast<char>(described.vendorId & 0xFF), static_cast<char>(described.vendorId >> 8),
                         static_cast<char>(described.productId & 0xFF), static_cast<char>(described.productId >> 8),
                         0x08, 0x14, 1, 2, static_cast<char>(described.serial.empty() ? 0 : 3),
                         static_cast<char>(described.configurationCount)};
    for (int value = 1; value <= described.configurationCount; ++value)
        bytes += std::string{9, 2, 9, 0, 0, static_cast<char>(value), 0, static_cast<char>(0xC0), 0x32};
    return bytes;
}

} // namespace

SysfsFixture::SysfsFixture()
{
    fs::create_directories(dir_ / "sys/bus/usb/devices");
    fs::create_directories(dir_ / "dev/bus/usb");
}

platform::devtree::TreeRoots SysfsFixture::roots() const
{
    return {dir_ / "sys", dir_ / "dev"};
}

fs::path SysfsFixture::devicePath(const std::string& sysName) const
{
    return fs::read_symlink(dir_ / "sys/bus/usb/devices" / sysName);
}

void SysfsFixture::link(const std::string& sysName, const fs::path& target)
{
    fs::create_directory_symlink(target, dir_ / "sys/bus/usb/devices" / sysName);
}

void SysfsFixture::addPorts(const std::string& hubSysName, const std::string& interfaceName, int ports)
{
    const fs::path hubInterface = devicePath(interfaceName);
    for (int port = 1; port <= ports; ++port)
        writeFile(hubInterface / (hubSysName + "-port" + std::to_string(port)) / "disable", "0\n");
}

void SysfsFixture::addRootHub(int bus, int ports)
{
    const std::string name = "usb" + std::to_string(bus);
    const fs::path path = dir_ / "sys/devices/pci0000:00" / name;
    writeFile(path / "uevent", "DEVTYPE=usb_device\nDRIVER=usb\n");
    writeFile(path / "idVendor", "1d6b\n");
    writeFile(path / "idProduct", "0002\n");
    writeFile(path / "bDeviceClass", "09\n");
    writeFile(path / "bConfigurationValue", "1\n");
    writeFile(path / "busnum", std::to_string(bus) + "\n");
    writeFile(path / "devnum", "1\n");
    link(name, path);
    const std::string interfaceName = std::to_string(bus) + "-0:1.0";
    writeFile(path / interfaceName / "uevent", "DEVTYPE=usb_interface\nDRIVER=hub\n");
    writeFile(path / interfaceName / "bInterfaceNumber", "00\n");
    link(interfaceName, path / interfaceName);
    addPorts(name, interfaceName, ports);
}

void SysfsFixture::addInterface(const std::string& deviceName, int configuration, const FixtureInterface& described,
                                const std::string& driver)
{
    const std::string name = deviceName + ":" + std::to_string(configuration) + "." + std::to_string(described.number);
    const fs::path path = devicePath(deviceName) / name;
    writeFile(path / "uevent", "DEVTYPE=usb_interface\n" + (driver.empty() ? "" : "DRIVER=" + driver + "\n"));
    char number[8];
    std::snprintf(number, sizeof number, "%02x\n", described.number);
    writeFile(path / "bInterfaceNumber", number);
    writeFile(path / "bInterfaceClass", hex4(described.interfaceClass).substr(2) + "\n");
    writeFile(path / "bInterfaceSubClass", hex4(described.interfaceSubClass).substr(2) + "\n");
    writeFile(path / "authorized", described.authorized ? "1\n" : "0\n");
    link(name, path);
}

void SysfsFixture::addDevice(const FixtureDevice& described)
{
    const auto cut = described.sysName.find_last_of(".-");
    const std::string parentName = described.sysName.find('.') == std::string::npos
        ? "usb" + described.sysName.substr(0, described.sysName.find('-'))
        : described.sysName.substr(0, cut);
    const fs::path path = devicePath(parentName) / described.sysName;
    const int bus = std::stoi(described.sysName.substr(0, described.sysName.find('-')));
    const int address = nextAddress_++;
    writeFile(path / "uevent", "DEVTYPE=usb_device\n" + (described.driver.empty() ? "" : "DRIVER=" + described.driver + "\n"));
    writeFile(path / "idVendor", hex4(described.vendorId) + "\n");
    writeFile(path / "idProduct", hex4(described.productId) + "\n");
    writeFile(path / "bcdDevice", "1408\n");
    if (!described.serial.empty())
        writeFile(path / "serial", described.serial + "\n");
    writeFile(path / "product", described.product + "\n");
    writeFile(path / "bDeviceClass", described.isHub ? "09\n" : "00\n");
    writeFile(path / "bNumConfigurations", std::to_string(described.configurationCount) + "\n");
    writeFile(path / "bNumInterfaces", " " + std::to_string(described.interfaces.size()) + "\n");
    writeFile(path / "bConfigurationValue", described.configuration == 0 ? "\n" : std::to_string(described.configuration) + "\n");
    writeFile(path / "authorized", described.authorized ? "1\n" : "0\n");
    writeFile(path / "busnum", std::to_string(bus) + "\n");
    writeFile(path / "devnum", std::to_string(address) + "\n");
    writeFile(path / "descriptors", deviceDescriptors(described));
    link(described.sysName, path);
    if (described.usbfsNode) {
        char node[32];
        std::snprintf(node, sizeof node, "bus/usb/%03d/%03d", bus, address);
        writeFile(dir_ / "dev" / node, "");
    }
    if (described.configuration == 0)
        return;
    for (const auto& interface : described.interfaces)
        addInterface(described.sysName, described.configuration, interface, interface.driver);
    if (described.isHub) {
        addInterface(described.sysName, described.configuration, {0, "hub", true, 9, 0}, "hub");
        addPorts(described.sysName, described.sysName + ":" + std::to_string(described.configuration) + ".0", 4);
    }
}

void SysfsFixture::removeDevice(const std::string& sysName)
{
    const fs::path path = devicePath(sysName);
    for (const auto& entry : fs::directory_iterator(dir_ / "sys/bus/usb/devices")) {
        const std::string name = entry.path().filename().string();
        if (name == sysName || name.starts_with(sysName + ":"))
            fs::remove(entry.path());
    }
    fs::remove_all(path);
}

void SysfsFixture::addHubInterface(const std::string& hubSysName, const std::string& interfaceName)
{
    const fs::path path = devicePath(hubSysName) / interfaceName;
    writeFile(path / "uevent", "DEVTYPE=usb_interface\nDRIVER=hub\n");
    writeFile(path / "bInterfaceNumber", "01\n");
    link(interfaceName, path);
}

void SysfsFixture::setAttribute(const std::string& sysName, const std::string& name, const std::string& value)
{
    writeFile(devicePath(sysName) / name, value);
}

std::string SysfsFixture::readPortFile(const std::string& hubInterface, const std::string& port,
                                       const std::string& file) const
{
    std::ifstream in(devicePath(hubInterface) / port / file);
    std::string text;
    std::getline(in, text);
    return text;
}

} // namespace tavrin::test
