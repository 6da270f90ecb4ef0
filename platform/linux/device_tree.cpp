/*
 * Presents the USB devices listed in sysfs as a tree of nodes with ids of the form
 * USB\VID_xxxx&PID_xxxx, and answers queries about their status, ports and descriptors. Only the
 * root paths are kept, so queries read the files afresh and two calls may see different hardware.
 * Names carry the topology: a colon marks an interface, a usb prefix marks a root hub, and the
 * last dot or dash precedes the port. Port queries take a hub interface such as 1-0:1.0, derive
 * the hub device usb1 from it and then the child 1-3.
 */
#include "platform/device_tree.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fcntl.h>
#include <sstream>
#include <system_error>
#include <unistd.h>

namespace platform::devtree {
namespace {

namespace fs = std::filesystem;

// Reads until end of file instead of relying on a reported size, which for sysfs files need not
// match the content. An empty file gives an empty string, while nullopt means the open or a read
// failed. Zero bytes survive, so binary files can be read this way too.
std::optional<std::string> readText(const fs::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A signal may interrupt the read before any byte arrives; that is no failure, so the read
        // is repeated.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ::close(fd);
            if (got < 0)
                return std::nullopt;
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

// A sysfs attribute without its line end.
std::optional<std::string> readAttribute(const fs::path& node, std::string_view name)
{
    auto text = readText(node / name);
    if (!text)
        return std::nullopt;
    while (!text->empty() && (text->back() == '\n' || text->back() == '\r'))
        text->pop_back();
    return text;
}

// Accepts a number only if it fills the whole text after leading spaces, which from_chars would
// not skip itself. Empty text, a sign, a 0x prefix, trailing characters or a value beyond 32 bits
// give nullopt.
std::optional<std::uint32_t> parseNumber(std::string_view text, int base)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    std::uint32_t value = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, value, base);
    if (error != std::errc() || ptr != end || text.empty())
        return std::nullopt;
    return value;
}

std::optional<std::uint32_t> hexAttribute(const fs::path& node, std::string_view name)
{
    const auto text = readAttribute(node, name);
    return text ? parseNumber(*text, 16) : std::nullopt;
}

std::optional<std::uint32_t> decimalAttribute(const fs::path& node, std::string_view name)
{
    const auto text = readAttribute(node, name);
    return text ? parseNumber(*text, 10) : std::nullopt;
}

// One KEY=value line of the node's uevent file.
std::string ueventValue(const fs::path& node, std::string_view key)
{
    const auto text = readText(node / "uevent");
    if (!text)
        return {};
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line)) {
        // The size test keeps the index in range, and the '=' test stops a key from matching a
        // longer one that begins with it.
        if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == '=')
            return line.substr(key.size() + 1);
    }
    return {};
}

// The last component of the link's target is the driver's name; without a usable link, uevent is
// asked. An empty result means no driver is bound, which status() relies on.
std::string boundDriver(const fs::path& node)
{
    std::error_code error;
    const auto link = fs::read_symlink(node / "driver", error);
    if (!error && !link.filename().empty())
        return link.filename().string();
    return ueventValue(node, "DRIVER");
}

bool isInterfaceName(std::string_view sysName)
{
    return sysName.find(':') != std::string_view::npos;
}

// A root hub's interface is named like 1-0:1.0 and so does not match here.
bool isRootHubName(std::string_view sysName)
{
    return sysName.starts_with("usb");
}

// Fills the digits from the lowest up, so 0x46D gives "046D". Bits above the low 16 are dropped.
std::string hex4(std::uint32_t value)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text(4, '0');
    for (int i = 3; i >= 0; --i, value >>= 4)
        text[static_cast<std::size_t>(i)] = digits[value & 0xF];
    return text;
}

std::string hex2(std::uint32_t value)
{
    return hex4(value).substr(2);
}

// A serial string that the instance id can carry: printable ASCII without separators.
bool usableSerial(std::string_view serial)
{
    // A backslash would add a level to the id. Bytes from 0x80 up are refused whether char is
    // signed (negative, below 0x20) or unsigned (above 0x7F).
    return !serial.empty() && std::all_of(serial.begin(), serial.end(), [](char c) {
        return c > 0x20 && c < 0x7F && c != '\\' && c != ',';
    });
}

std::string deviceIdPrefix(const fs::path& node)
{
    return "USB\\VID_" + hex4(hexAttribute(node, "idVendor").value_or(0)) + "&PID_"
        + hex4(hexAttribute(node, "idProduct").value_or(0));
}

// Without a usable serial the id is tied to the position instead, such as
// USB\VID_1234&PID_ABCD\PORT_1-3, so the same device gets another id on another port.
std::string deviceInstanceId(const fs::path& node, std::string_view sysName)
{
    if (isRootHubName(sysName))
        return "USB\\ROOT_HUB\\" + std::string(sysName);
    const auto serial = readAttribute(node, "serial").value_or("");
    const std::string tail = usableSerial(serial) ? serial : "PORT_" + std::string(sysName);
    return deviceIdPrefix(node) + "\\" + tail;
}

std::string interfaceSuffix(const fs::path& node)
{
    return "&MI_" + hex2(hexAttribute(node, "bInterfaceNumber").value_or(0));
}

// Ordered from most to least specific: class 3, subclass 1, protocol 2 give
// USB\Class_03&SubClass_01&Prot_02, then the same without Prot, then USB\Class_03. Without a
// readable class the list is empty; a missing subclass or protocol counts as 0.
std::vector<std::string> interfaceCompatibleIds(const fs::path& node)
{
    const auto interfaceClass = hexAttribute(node, "bInterfaceClass");
    if (!interfaceClass)
        return {};
    const std::string byClass = "USB\\Class_" + hex2(*interfaceClass);
    const std::string bySubclass = byClass + "&SubClass_" + hex2(hexAttribute(node, "bInterfaceSubClass").value_or(0));
    return {bySubclass + "&Prot_" + hex2(hexAttribute(node, "bInterfaceProtocol").value_or(0)), bySubclass, byClass};
}

// A name without a colon comes back whole, since substr then runs to the end.
std::string parentDeviceName(std::string_view interfaceName)
{
    return std::string(interfaceName.substr(0, interfaceName.find(':')));
}

std::string hubDeviceOfInterface(std::string_view hubPath)
{
    // A root hub's interface is "<bus>-0:1.0"; every other hub's is "<hub>:1.0".
    std::string device = parentDeviceName(hubPath);
    // 1-0 becomes usb1, while 1-3 and 1-10 stay as they are. The size test demands a bus number
    // before the "-0".
    if (device.size() > 2 && device.ends_with("-0"))
        return "usb" + device.substr(0, device.size() - 2);
    return device;
}

// Port 3 of usb1 is 1-3, and port 2 of 1-3 is 1-3.2: the first level below the root uses a dash,
// deeper levels a dot.
std::string childOnPort(std::string_view hubDevice, std::uint32_t port)
{
    if (isRootHubName(hubDevice))
        return std::string(hubDevice.substr(3)) + "-" + std::to_string(port);
    return std::string(hubDevice) + "." + std::to_string(port);
}

int writeAttribute(const fs::path& file, std::string_view value)
{
    // Without O_CREAT a missing attribute is reported as an error, not created as a file.
    const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const ssize_t written = ::write(fd, value.data(), value.size());
    // errno is taken before close can change it. A short write sets no errno, so it is reported as
    // EIO.
    const int error = written == static_cast<ssize_t>(value.size()) ? 0 : (written < 0 ? errno : EIO);
    ::close(fd);
    return error;
}

} // namespace

DeviceTree::DeviceTree(TreeRoots roots) : roots_(std::move(roots)) {}

fs::path DeviceTree::nodePath(std::string_view sysName) const
{
    return roots_.sysfs / "bus/usb/devices" / std::string(sysName);
}

// Returns nullopt only when the device directory cannot be opened; an empty list means it held no
// usable entries.
std::optional<std::vector<DeviceNode>> DeviceTree::presentNodes() const
{
    std::error_code error;
    fs::directory_iterator entries(roots_.sysfs / "bus/usb/devices", error);
    if (error)
        return std::nullopt;
    std::vector<std::string> names;
    for (const auto& entry : entries)
        names.push_back(entry.path().filename().string());
    // Sorting makes the result independent of directory order. It compares text, so 1-10 comes
    // before 1-2.
    std::sort(names.begin(), names.end());

    std::vector<DeviceNode> nodes;
    for (const auto& name : names) {
        DeviceNode node;
        node.sysName = name;
        const fs::path path = nodePath(name);
        const std::string devType = ueventValue(path, "DEVTYPE");
        // The kernel's own DEVTYPE decides; the name is consulted only when uevent gives none.
        node.isInterface = devType.empty() ? isInterfaceName(name) : devType == "usb_interface";
        // A device unplugged since the listing has no directory any more and is left out.
        if (auto id = instanceId(name))
            node.instanceId = *id;
        else
            continue;
        // Vendor, product, revision and product string belong to the device, so an interface reads
        // them from its parent's directory.
        const fs::path device = node.isInterface ? nodePath(parentDeviceName(name)) : path;
        if (!isRootHubName(name)) {
            const std::string prefix = deviceIdPrefix(device);
            const std::string suffix = node.isInterface ? interfaceSuffix(path) : std::string();
            const auto revision = hexAttribute(device, "bcdDevice");
            // The more specific id goes first, such as USB\VID_1234&PID_ABCD&REV_0100&MI_01,
            // followed by the one without REV. An unreadable revision leaves just the latter.
            if (revision)
                node.hardwareIds.push_back(prefix + "&REV_" + hex4(*revision) + suffix);
            node.hardwareIds.push_back(prefix + suffix);
            if (node.isInterface)
                node.compatibleIds = interfaceCompatibleIds(path);
        }
        node.driver = boundDriver(path);
        node.friendlyName = readAttribute(device, "product").value_or("");
        if (node.isInterface)
            node.description = readAttribute(path, "interface").value_or("USB Interface");
        else
            node.description = decimalAttribute(path, "bNumInterfaces").value_or(1) > 1 ? "USB Composite Device"
                                                                                          : "USB Device";
        nodes.push_back(std::move(node));
    }
    return nodes;
}

// An interface combines its parent's vendor and product with its own number, so 1-3:1.1 may give
// USB\VID_1234&PID_ABCD&MI_01\1-3:1.1. Both directories must exist, or there is no id.
std::optional<std::string> DeviceTree::instanceId(std::string_view sysName) const
{
    const fs::path path = nodePath(sysName);
    std::error_code error;
    if (!fs::is_directory(path, error))
        return std::nullopt;
    if (!isInterfaceName(sysName))
        return deviceInstanceId(path, sysName);
    const fs::path device = nodePath(parentDeviceName(sysName));
    if (!fs::is_directory(device, error))
        return std::nullopt;
    return deviceIdPrefix(device) + interfaceSuffix(path) + "\\" + std::string(sysName);
}

// The checks run in order and the first that fails picks the problem code; nullopt is kept for a
// node that is not there.
std::optional<NodeStatus> DeviceTree::status(std::string_view sysName) const
{
    const fs::path path = nodePath(sysName);
    std::error_code error;
    if (!fs::is_directory(path, error))
        return std::nullopt;
    // Tested before the interface branch, so an interface can be disabled by itself while its
    // device works. A missing attribute does not equal "0" and thus does not count as disabled.
    if (readAttribute(path, "authorized") == "0")
        return NodeStatus{false, ProblemDisabled};
    if (isInterfaceName(sysName)) {
        // An interface otherwise shares its device's status. The recursion is one level deep, as
        // the parent's name has no colon.
        const auto device = status(parentDeviceName(sysName));
        if (!device)
            return std::nullopt;
        return *device;
    }
    if (boundDriver(path).empty())
        return NodeStatus{false, ProblemFailedStart};
    const auto configuration = decimalAttribute(path, "bConfigurationValue");
    // An empty attribute does not parse, so it is treated like configuration 0.
    if (!configuration || *configuration == 0 || *configuration > 255)
        return NodeStatus{false, ProblemNotConfigured};
    const auto bus = decimalAttribute(path, "busnum");
    const auto address = decimalAttribute(path, "devnum");
    if (!bus || !address)
        return NodeStatus{false, ProblemFailedStart};
    // Two numbers of up to ten digits need 30 bytes with the terminator, so the buffer holds any
    // value. Bus 1, address 7 gives bus/usb/001/007.
    char usbfs[32];
    std::snprintf(usbfs, sizeof usbfs, "bus/usb/%03u/%03u", *bus, *address);
    if (!fs::exists(roots_.dev / usbfs, error))
        return NodeStatus{false, ProblemFailedStart};
    return NodeStatus{true, 0};
}

std::optional<std::uint32_t> DeviceTree::portNumber(std::string_view sysName) const
{
    if (isInterfaceName(sysName) || isRootHubName(sysName))
        return std::nullopt;
    std::error_code error;
    if (!fs::is_directory(nodePath(sysName), error))
        return std::nullopt;
    // The port is what follows the last separator: 2 for 1-3.2, and 3 for 1-3.
    const auto cut = sysName.find_last_of(".-");
    if (cut == std::string_view::npos)
        return std::nullopt;
    const auto port = parseNumber(sysName.substr(cut + 1), 10);
    if (!port || *port == 0)
        return std::nullopt;
    return port;
}

std::optional<std::string> DeviceTree::parent(std::string_view sysName) const
{
    std::string parentName;
    // Interfaces must be handled first, because their names contain dots and dashes as well. After
    // that a dot outranks a dash: 1-3.2 leads to 1-3, and 1-3 to usb1.
    if (isInterfaceName(sysName)) {
        parentName = parentDeviceName(sysName);
    } else if (isRootHubName(sysName)) {
        return std::nullopt;
    } else if (const auto dot = sysName.find_last_of('.'); dot != std::string_view::npos) {
        parentName = std::string(sysName.substr(0, dot));
    } else if (const auto dash = sysName.find('-'); dash != std::string_view::npos) {
        parentName = "usb" + std::string(sysName.substr(0, dash));
    } else {
        return std::nullopt;
    }
    std::error_code error;
    if (!fs::is_directory(nodePath(parentName), error))
        return std::nullopt;
    return parentName;
}

std::vector<std::string> DeviceTree::hubInterfaces(std::string_view hubSysName) const
{
    std::vector<std::string> paths;
    if (isInterfaceName(hubSysName))
        return paths;
    // The closing colon keeps out children: "1-3:" matches 1-3:1.0 but not 1-3.2. For usb1 the
    // prefix is "1-0:".
    const std::string prefix =
        (isRootHubName(hubSysName) ? std::string(hubSysName.substr(3)) + "-0" : std::string(hubSysName)) + ":";
    std::error_code error;
    fs::directory_iterator entries(nodePath(hubSysName), error);
    if (error)
        return paths;
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(prefix) && boundDriver(entry.path()) == "hub")
            paths.push_back(name);
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::optional<fs::path> DeviceTree::portDeviceDirectory(std::string_view hubPath, std::uint32_t port) const
{
    const std::string hubDevice = hubDeviceOfInterface(hubPath);
    std::error_code error;
    // The port's directory below the hub interface, such as 1-3-port2, proves that the port
    // exists. The path returned is that of the child device, which is absent when nothing is
    // plugged in.
    const fs::path portDirectory = nodePath(hubPath) / (hubDevice + "-port" + std::to_string(port));
    if (port == 0 || !fs::is_directory(portDirectory, error))
        return std::nullopt;
    return nodePath(childOnPort(hubDevice, port));
}

std::optional<HubPortConnection> DeviceTree::portConnection(std::string_view hubPath, std::uint32_t port) const
{
    const auto device = portDeviceDirectory(hubPath, port);
    if (!device)
        return std::nullopt;
    // An empty port yields this default connection, whereas nullopt above means there is no such
    // port.
    HubPortConnection connection;
    std::error_code error;
    if (!fs::is_directory(*device, error))
        return connection;
    connection.connected = true;
    connection.vendorId = static_cast<std::uint16_t>(hexAttribute(*device, "idVendor").value_or(0));
    connection.productId = static_cast<std::uint16_t>(hexAttribute(*device, "idProduct").value_or(0));
    connection.deviceIsHub = hexAttribute(*device, "bDeviceClass").value_or(0) == 9;
    connection.configurationCount = static_cast<std::uint8_t>(decimalAttribute(*device, "bNumConfigurations").value_or(0));
    connection.currentConfiguration = static_cast<std::uint8_t>(decimalAttribute(*device, "bConfigurationValue").value_or(0));
    // Byte 16 of the 18-byte USB device descriptor is the serial string's index. With fewer bytes
    // the field keeps its default.
    if (const auto raw = rawDescriptors(hubPath, port); raw && raw->size() >= 18)
        connection.serialStringIndex = (*raw)[16];
    return connection;
}

std::optional<std::vector<std::uint8_t>> DeviceTree::rawDescriptors(std::string_view hubPath, std::uint32_t port) const
{
    const auto device = portDeviceDirectory(hubPath, port);
    if (!device)
        return std::nullopt;
    const auto text = readText(*device / "descriptors");
    if (!text)
        return std::nullopt;
    return std::vector<std::uint8_t>(text->begin(), text->end());
}

std::optional<std::vector<std::uint8_t>> DeviceTree::serialStringDescriptor(std::string_view hubPath,
                                                                            std::uint32_t port) const
{
    const auto device = portDeviceDirectory(hubPath, port);
    if (!device)
        return std::nullopt;
    const auto serial = readAttribute(*device, "serial");
    if (!serial)
        return std::nullopt;
    // The length byte must hold 2 + 2 * units: 126 units give 254, but 127 would give 256 and wrap
    // to 0. Longer serials are cut.
    const std::size_t units = std::min<std::size_t>(serial->size(), 126);
    std::vector<std::uint8_t> descriptor{static_cast<std::uint8_t>(2 + 2 * units), 3};
    // Each character becomes a 16-bit unit, low byte first, so "AB" yields 6, 3, 0x41, 0, 0x42, 0.
    for (std::size_t i = 0; i < units; ++i) {
        descriptor.push_back(static_cast<std::uint8_t>((*serial)[i]));
        descriptor.push_back(0);
    }
    return descriptor;
}

std::optional<std::vector<std::uint8_t>> DeviceTree::configurationDescriptor(std::string_view hubPath,
                                                                             std::uint32_t port,
                                                                             std::uint8_t index) const
{
    const auto raw = rawDescriptors(hubPath, port);
    // The first byte is the device descriptor's own length, used below to step over it, so it must
    // be nonzero and lie within the data.
    if (!raw || raw->empty() || (*raw)[0] == 0 || (*raw)[0] > raw->size())
        return std::nullopt;
    std::size_t offset = (*raw)[0];
    // Configurations follow one another, each spanning its total length: after an 18-byte device
    // descriptor, a first one of 32 bytes covers 18 to 49 and the next starts at 50. An index past
    // the last one ends in nullopt.
    for (unsigned current = 0; offset + 4 <= raw->size(); ++current) {
        // The total length is stored low byte first: 0x20, 0x01 means 288.
        const std::size_t total = (*raw)[offset + 2] | ((*raw)[offset + 3] << 8);
        // Demanding at least 4 bytes guarantees that the offset advances, and the end test keeps
        // the copy below inside the data.
        if ((*raw)[offset + 1] != 2 || total < 4 || offset + total > raw->size())
            return std::nullopt;
        if (current == index)
            return std::vector<std::uint8_t>(raw->begin() + static_cast<std::ptrdiff_t>(offset),
                                              raw->begin() + static_cast<std::ptrdiff_t>(offset + total));
        offset += total;
    }
    return std::nullopt;
}

// Opens the port's disable attribute for writing and closes it at once, so a caller learns whether
// it can be opened without changing the port. Returns 0 or an errno value, as cyclePort() does.
int DeviceTree::openPortControl(std::string_view hubPath, std::uint32_t port) const
{
    if (port == 0)
        return EINVAL;
    const std::string hubDevice = hubDeviceOfInterface(hubPath);
    const fs::path disable = nodePath(hubPath) / (hubDevice + "-port" + std::to_string(port)) / "disable";
    const int fd = ::open(disable.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}

int DeviceTree::cyclePort(std::string_view hubPath, std::uint32_t port) const
{
    if (port == 0)
        return EINVAL;
    const std::string hubDevice = hubDeviceOfInterface(hubPath);
    const fs::path disable = nodePath(hubPath) / (hubDevice + "-port" + std::to_string(port)) / "disable";
    // If disabling fails, its error is returned and the enabling write is not attempted.
    if (const int error = writeAttribute(disable, "1"); error != 0)
        return error;
    return writeAttribute(disable, "0");
}

// Turns USB\VID_1234&PID_ABCD\X1 with class {c} into \\?\USB#VID_1234&PID_ABCD#X1#{c}: backslashes
// within the id become '#', so only the leading prefix contains them.
std::string deviceInterfacePath(std::string_view instanceId, std::string_view interfaceClass)
{
    std::string path = "\\\\?\\";
    for (const char c : instanceId)
        path += c == '\\' ? '#' : c;
    path += "#";
    path += interfaceClass;
    return path;
}

} // namespace platform::devtree
