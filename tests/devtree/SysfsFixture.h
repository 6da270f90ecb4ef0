#pragma once
// A simulated sysfs and /dev tree in a temporary folder, laid out as the kernel lays out USB
// devices, interfaces, hubs and their ports, for the device-tree readers.
#include "support/TempDir.h"

#include "platform/device_tree.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tavrin::test {

struct FixtureInterface {
    int number = 0;
    std::string driver;
    bool authorized = true;
    std::uint8_t interfaceClass = 0xFF;
    std::uint8_t interfaceSubClass = 0xFE;
};

struct FixtureDevice {
    // "1-1", "1-1.2"; the parent hub must exist.
    std::string sysName = "1-1";
    std::uint16_t vendorId = 0x05AC;
    std::uint16_t productId = 0x12A8;
    std::string serial = "00008110001A2C3E0E81801E";
    std::string product = "iPhone";
    // 0: no configuration set (the device is enumerating).
    int configuration = 4;
    int configurationCount = 4;
    std::string driver = "usb";
    bool authorized = true;
    bool usbfsNode = true;
    bool isHub = false;
    std::vector<FixtureInterface> interfaces = {{0, "", true, 0x06, 0x01}, {1, "usbfs", true, 0xFF, 0xFE}};
};

class SysfsFixture {
public:
    SysfsFixture();

    platform::devtree::TreeRoots roots() const;
    platform::devtree::DeviceTree tree() const { return platform::devtree::DeviceTree(roots()); }

    void addRootHub(int bus, int ports = 4);
    void addDevice(const FixtureDevice& described);
    void removeDevice(const std::string& sysName);
    // A second hub interface on a hub, as an unusual hub driver might offer.
    void addHubInterface(const std::string& hubSysName, const std::string& interfaceName);
    void setAttribute(const std::string& sysName, const std::string& name, const std::string& value);
    std::string readPortFile(const std::string& hubInterface, const std::string& port, const std::string& file) const;

private:
    std::filesystem::path devicePath(const std::string& sysName) const;
    void link(const std::string& sysName, const std::filesystem::path& target);
    void addInterface(const std::string& deviceName, int configuration, const FixtureInterface& described,
                      const std::string& driver);
    void addPorts(const std::string& hubSysName, const std::string& interfaceName, int ports);

    TempDir dir_;
    int nextAddress_ = 2;
};

} // namespace tavrin::test
