#include "UsbDeviceReconnect.h"

#include "SwitchExitCode.h"
#include "SwitchOutput.h"

#include "SupportedAppleProductIds.h"
#include "platform/clock.h"
#include "platform/device_tree.h"
#include "platform/paths.h"
#include "platform/process.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <optional>
#include <vector>

namespace usb_switch {
namespace {

using platform::devtree::DeviceTree;

constexpr std::uint64_t OwnBudgetMs = 8000;
constexpr std::uint8_t NormalConfiguration = 3;
constexpr std::size_t DescriptorRequestHeader = 12;
constexpr std::size_t MaxConfigurationRequest = 4108;
constexpr std::size_t MaxOwnPath = 32767;
constexpr std::chrono::milliseconds ElevatedWait{35000};
constexpr std::string_view ApplePrefix = "USB\\VID_05AC&PID_";
// The Windows numbers that the reconnect lines carry for the errors callers act on.
constexpr int AccessDenied = 5;

class Rejected {
public:
    explicit Rejected(const char* stage) : stage_(stage) {}
    int report() const
    {
        errorLine(std::string("usb_reconnect rejected=true stage=") + stage_ + " win32_error=" + std::to_string(errno));
        return ReconnectRejected;
    }

private:
    const char* stage_;
};

int lastErrorOf(int error)
{
    return error == EACCES || error == EPERM ? AccessDenied : error;
}

bool isAccessDenied(int error)
{
    return error == EACCES || error == EPERM;
}

std::uint64_t now()
{
    return static_cast<std::uint64_t>(platform::bootTimeMilliseconds());
}

struct Candidate {
    std::string sysName;
    std::string instanceId;
    std::uint16_t productId = 0;
};

std::string upper(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return result;
}

std::optional<std::uint16_t> candidateProduct(const std::string& instanceId, const std::string& serial)
{
    const std::string id = upper(instanceId);
    if (id.size() <= 16 || !id.starts_with(ApplePrefix) || id.size() != serial.size() + 22 || id[21] != '\\'
        || id.compare(22, std::string::npos, serial) != 0)
        return std::nullopt;
    std::uint32_t productId = 0;
    const auto [end, error] = std::from_chars(id.data() + 17, id.data() + 21, productId, 16);
    if (error != std::errc() || end != id.data() + 21 || !transport::isSupportedAppleProductId(productId))
        return std::nullopt;
    return static_cast<std::uint16_t>(productId);
}

bool startedWithoutProblem(const DeviceTree& tree, const std::string& sysName)
{
    const auto status = tree.status(sysName);
    return status && status->started && status->problem == 0;
}

std::string decodeSerialDescriptor(const std::vector<std::uint8_t>& descriptor)
{
    std::string serial;
    for (std::size_t i = 2; i + 1 < descriptor[0]; i += 2) {
        const char16_t unit = static_cast<char16_t>(descriptor[i] | (descriptor[i + 1] << 8));
        if (unit == u'-')
            continue;
        serial += unit < 128 ? static_cast<char>(std::toupper(static_cast<int>(unit))) : '?';
    }
    while (!serial.empty() && serial.back() == '\0')
        serial.pop_back();
    return serial;
}

// The after-driver-install check over the configuration the phone runs now.
bool driverConfigurationAllowed(const DeviceTree& tree, const std::string& hub, std::uint32_t port,
                                std::uint8_t configurationCount, std::uint8_t active)
{
    for (unsigned index = 0; index < configurationCount; ++index) {
        const auto descriptor = tree.configurationDescriptor(hub, port, static_cast<std::uint8_t>(index));
        if (!descriptor)
            continue;
        const std::size_t returned = descriptor->size() + DescriptorRequestHeader;
        if (returned <= 20 || returned > MaxConfigurationRequest || (*descriptor)[5] != active)
            continue;
        const std::size_t total = (*descriptor)[2] | ((*descriptor)[3] << 8);
        if (total > descriptor->size())
            return false;
        return driver_reconnect_configuration_allowed(std::span(descriptor->data(), total), active);
    }
    return false;
}

int reconnect(const std::string& serial, std::uint64_t deadline, bool afterDriverInstall)
{
    // 3. The time budget.
    const std::uint64_t start = now();
    const std::uint64_t effective = deadline != 0 && deadline <= start + OwnBudgetMs ? deadline : start + OwnBudgetMs;
    if (start >= effective)
        return DeadlinePassed;

    // 4. The phone, by its instance id.
    const DeviceTree tree;
    const auto nodes = tree.presentNodes();
    if (!nodes)
        return ReconnectNotFound;
    std::optional<Candidate> kept;
    for (const auto& node : *nodes) {
        if (node.isInterface)
            continue;
        if (const auto productId = candidateProduct(node.instanceId, serial)) {
            if (kept)
                return ReconnectAmbiguous;
            kept = Candidate{node.sysName, node.instanceId, *productId};
        }
    }
    if (!kept)
        return ReconnectNotFound;

    // 5-8. Node, port, parent hub.
    if (tree.instanceId(kept->sysName) != kept->instanceId || !startedWithoutProblem(tree, kept->sysName))
        return Rejected("parent_changed").report();
    const auto port = tree.portNumber(kept->sysName);
    if (!port || *port == 0)
        return Rejected("port_address").report();
    const auto parent = tree.parent(kept->sysName);
    if (!parent || !tree.instanceId(*parent))
        return Rejected("parent_hub").report();
    const auto hubs = tree.hubInterfaces(*parent);
    if (hubs.size() != 1 || hubs.front().empty())
        return Rejected("hub_ambiguous").report();
    const std::string& hub = hubs.front();

    // 9. May the port be controlled at all?
    if (const int error = tree.openPortControl(hub, *port); error != 0) {
        errorLine("usb_reconnect stage=open_hub win32_error=" + std::to_string(lastErrorOf(error)));
        return isAccessDenied(error) ? AdministratorNeeded : HubFailed;
    }

    // 10-12. What the hub sees on the port.
    const auto connection = tree.portConnection(hub, *port);
    if (!connection || !connection->connected || connection->vendorId != 0x05AC
        || connection->productId != kept->productId || connection->deviceIsHub || connection->serialStringIndex == 0)
        return Rejected("connection_identity").report();
    const std::uint8_t active = connection->currentConfiguration;
    printLine("usb_reconnect stage=configuration active=" + std::to_string(active)
              + " after_driver_install=" + flag(afterDriverInstall));
    if (!afterDriverInstall && active != NormalConfiguration)
        return ConfigurationForbidsCycle;

    // 13. The serial the device itself reports.
    const auto descriptor = tree.serialStringDescriptor(hub, *port);
    if (!descriptor || descriptor->size() + DescriptorRequestHeader <= 13)
        return Rejected("serial_descriptor_read").report();
    const std::size_t length = (*descriptor)[0];
    if ((*descriptor)[1] != 3 || length < 2 || length % 2 != 0 || length > descriptor->size())
        return Rejected("serial_descriptor_format").report();
    const std::string reported = decodeSerialDescriptor(*descriptor);
    if (reported != serial) {
        errorLine("usb_reconnect serial_length=" + std::to_string(reported.size())
                  + " expected_length=" + std::to_string(serial.size()));
        return Rejected("serial_mismatch").report();
    }

    // 14. After a driver install, the running configuration must be the plain one.
    if (afterDriverInstall) {
        const bool allowed = driverConfigurationAllowed(tree, hub, *port, connection->configurationCount, active);
        printLine(std::string("usb_reconnect stage=driver_configuration allowed=") + flag(allowed));
        if (!allowed)
            return ConfigurationForbidsCycle;
    }

    // 15-17. Nothing moved in the meantime.
    if (tree.instanceId(kept->sysName) != kept->instanceId || !startedWithoutProblem(tree, kept->sysName))
        return Rejected("parent_changed_before_cycle").report();
    if (tree.portNumber(kept->sysName) != port || tree.parent(kept->sysName) != parent)
        return Rejected("port_or_hub_changed_before_cycle").report();
    if (now() >= effective)
        return DeadlinePassed;
    const auto again = tree.portConnection(hub, *port);
    if (!again || !again->connected || again->vendorId != 0x05AC || again->productId != kept->productId
        || again->currentConfiguration != active)
        return Rejected("configuration_changed_before_cycle").report();

    // 18. The cycle.
    const int error = tree.cyclePort(hub, *port);
    printLine(std::string("usb_reconnect stage=cycle accepted=") + flag(error == 0)
              + " win32_error=" + std::to_string(error == 0 ? 0 : lastErrorOf(error)) + " usb_status=0");
    if (error == 0)
        return Success;
    return isAccessDenied(error) ? AdministratorNeeded : HubFailed;
}

} // namespace

std::string expected_reconnect_serial(std::string_view normalizedSerial)
{
    std::string serial;
    for (const char c : normalizedSerial) {
        if (c == '-')
            continue;
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0)
            return {};
        serial += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (serial.size() < 16 || serial.size() > 40)
        return {};
    return serial;
}

int reconnect_selected_apple_usb(std::string_view normalizedSerial, std::uint64_t deadline, bool afterDriverInstall)
{
    const std::string serial = expected_reconnect_serial(normalizedSerial);
    if (serial.empty())
        return BadSerial;
    if (!platform::process::isElevated())
        return AdministratorNeeded;
    return reconnect(serial, deadline, afterDriverInstall);
}

bool driver_reconnect_configuration_allowed(std::span<const std::uint8_t> bytes, std::uint8_t value)
{
    if (bytes.size() <= 8 || bytes[0] != 9 || bytes[1] != 2 || value == 0 || bytes[5] != value)
        return false;
    const std::size_t total = bytes[2] | (bytes[3] << 8);
    if (total <= 8 || total != bytes.size())
        return false;
    bool vendorInterface = false;
    bool stillImageInterface = false;
    std::size_t offset = 0;
    for (;;) {
        const std::size_t length = bytes[offset];
        if (offset + length > total)
            return false;
        if (bytes[offset + 1] == 4) {
            if (length <= 8)
                return false;
            const std::uint8_t alternate = bytes[offset + 3];
            const std::uint8_t interfaceClass = bytes[offset + 5];
            const std::uint8_t subClass = bytes[offset + 6];
            if (interfaceClass == 0xFF && subClass == 0x2A)
                return false;
            if (alternate == 0 && interfaceClass == 0xFF && subClass == 0xFE)
                vendorInterface = true;
            if (alternate == 0 && interfaceClass == 6 && subClass == 1)
                stillImageInterface = true;
        }
        offset += length;
        if (offset == total)
            break;
        if (total - offset < 2 || bytes[offset] < 2)
            return false;
    }
    return vendorInterface && stillImageInterface;
}

int relaunch_elevated(std::string_view normalizedSerial, std::uint64_t deadline, bool afterDriverInstall)
{
    const std::string serial = expected_reconnect_serial(normalizedSerial);
    if (serial.empty())
        return BadSerial;
    if (now() >= deadline)
        return DeadlinePassed;
    const std::filesystem::path self = platform::paths::executablePath();
    if (self.empty() || self.string().size() >= MaxOwnPath)
        return AdministratorNeeded;
    const std::string parameters = std::string(afterDriverInstall ? "reconnect-driver " : "reconnect ")
        + std::string(normalizedSerial) + " 3 \"\" " + std::to_string(deadline);

    platform::process::LaunchOptions options;
    options.program = self;
    options.arguments = platform::process::splitCommandLine<char>(parameters);
    options.input = platform::process::Stream::Null;
    std::unique_ptr<platform::process::Process> child;
    try {
        child = platform::process::spawnElevated(options);
    } catch (const std::system_error&) {
        return AdministratorNeeded;
    }
    if (!child)
        return HubFailed;
    using Outcome = platform::process::WaitResult::Outcome;
    const auto result = child->wait(ElevatedWait);
    switch (result.outcome) {
    case Outcome::Exited:
        return result.code;
    case Outcome::ElevationDismissed:
        return ElevationDeclined;
    case Outcome::ElevationRefused:
        return AdministratorNeeded;
    case Outcome::TimedOut:
        child->detach();
        return DeadlinePassed;
    case Outcome::Signaled:
    case Outcome::Failed:
        break;
    }
    return HubFailed;
}

} // namespace usb_switch
