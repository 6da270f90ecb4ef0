/*
 * Finds the registry instances whose name matches a serial and looks for a conflicting pair of
 * filters on them. inspect walks the product keys and their instances, and inspectInstance judges
 * each match. A conflict ends the walk at once, while a problem with one match is noted in a
 * shared Search and weighed after the last key. Passing takes a started match and no noted
 * problem; a walk that cannot be completed, or an exception, gives an indeterminate verdict.
 */
#include "device/AppleFilterChain.h"

#include "device/AppleInstanceId.h"
#include "device/DeviceTreeRegistry.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace transport {
namespace {

using Registry = UsbDeviceRegistry;

FilterChainVerdict indeterminate(std::string diagnostic)
{
    return {FilterChainVerdict::Indeterminate, std::move(diagnostic)};
}

// Folds ASCII letters only. The cast to unsigned char below keeps a negative char from being
// widened to a large value before it is compared with a UTF-16 unit.
bool equalsIgnoringCase(std::u16string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char16_t c = a[i];
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
        char d = b[i];
        if (d >= 'A' && d <= 'Z')
            d = static_cast<char>(d - 'A' + 'a');
        if (c != static_cast<unsigned char>(d))
            return false;
    }
    return true;
}

bool holds(const std::vector<std::u16string>& filters, std::string_view name)
{
    return std::any_of(filters.begin(), filters.end(), [&](const auto& f) { return equalsIgnoringCase(f, name); });
}

// Gathered over all matches of one walk. recorded holds the latest problem, replacing an earlier
// one, and its mere presence rules out a pass.
struct Search {
    bool matchFound = false;
    bool matchStarted = false;
    std::optional<std::string> recorded;
};

// One matching instance key; the verdict when it settles the check at once.
std::optional<FilterChainVerdict> inspectInstance(Registry& registry, Registry::Key productKey,
                                                  const std::string& productName, const std::string& instanceName,
                                                  Search& search)
{
    RegistryKey instance(registry, registry.openSubkey(productKey, instanceName));
    if (!instance) {
        search.recorded = "cannot open the selected Apple USB parent registry key";
        return std::nullopt;
    }
    // The node is addressed by its full path, such as USB\VID_05AC&PID_1234\ABC. An empty return
    // means that the walk goes on, not that the instance passed.
    switch (registry.nodeState("USB\\" + productName + "\\" + instanceName)) {
    case Registry::NodeState::NotFound:
        search.recorded = "cannot locate the selected Apple USB parent node";
        return std::nullopt;
    case Registry::NodeState::StatusUnreadable:
        search.recorded = "cannot read the selected Apple USB parent status";
        return std::nullopt;
    case Registry::NodeState::NotStarted:
        search.recorded = "the selected Apple USB parent is not started";
        return std::nullopt;
    case Registry::NodeState::Started:
        break;
    }
    search.matchStarted = true;
    const auto upper = readMultiStringValue(registry.queryValue(instance.get(), "UpperFilters"));
    const auto lower = readMultiStringValue(registry.queryValue(instance.get(), "LowerFilters"));
    // The conflict spans both lists, so one unreadable list leaves the question open.
    if (!upper || !lower) {
        search.recorded = "cannot read the selected Apple USB filter chain";
        return std::nullopt;
    }
    // Both halves are required: libusb0 without one of the two lower filters does not settle the
    // check, nor does a lower filter alone.
    if (holds(*upper, "libusb0") && (holds(*lower, "AppleLowerFilter") || holds(*lower, "AppleKmdfFilter")))
        return FilterChainVerdict{FilterChainVerdict::Unsafe,
                                  "legacy libusb0 is stacked with AppleLowerFilter/AppleKmdfFilter"};
    return std::nullopt;
}

FilterChainVerdict inspect(std::string_view serial, Registry& registry)
{
    const std::string fold = foldSerial(serial);
    // An empty fold would equal that of any instance name without letters or digits, and so select
    // the wrong device.
    if (fold.empty())
        return indeterminate("selected Apple USB serial is empty after normalization");
    RegistryKey root(registry, registry.openUsbRoot());
    if (!root)
        return indeterminate("cannot open the USB device registry in sysfs");

    Search search;
    for (std::uint32_t productIndex = 0;; ++productIndex) {
        std::string productName;
        const auto listed = registry.subkeyName(root.get(), productIndex, productName);
        if (listed == Registry::Enumeration::End)
            break;
        // Kept apart from End, because a listing cut short could hide the conflicting instance.
        if (listed == Registry::Enumeration::Failed)
            return indeterminate("cannot enumerate the USB device registry in sysfs");
        const std::string upperName = upperAscii(productName);
        // Skips other vendors and the keys of single interfaces, such as VID_05AC&PID_1234&MI_01.
        // Only the comparison uses upper case; the key is opened under its listed name.
        if (!upperName.starts_with("VID_05AC&PID_") || upperName.find("&MI_") != std::string::npos)
            continue;
        RegistryKey product(registry, registry.openSubkey(root.get(), productName));
        if (!product)
            return indeterminate("cannot open an Apple USB parent registry key");
        const auto instances = registry.subkeyCount(product.get());
        if (!instances)
            return indeterminate("cannot enumerate Apple USB parent instances");
        for (std::uint32_t index = 0; index < *instances; ++index) {
            std::string instanceName;
            if (registry.subkeyName(product.get(), index, instanceName) != Registry::Enumeration::Found)
                return indeterminate("cannot enumerate an Apple USB parent instance");
            // Both sides are folded, so 0000-ABCD and 0000abcd count as the same serial.
            if (foldSerial(instanceName) != fold)
                continue;
            search.matchFound = true;
            // Without a verdict the walk continues, since the same serial can be listed under
            // another product key.
            if (auto verdict = inspectInstance(registry, product.get(), productName, instanceName, search))
                return *verdict;
        }
    }
    if (!search.matchFound)
        return indeterminate("the selected Apple USB parent is not present in the registry");
    // One good match does not outweigh a problem with another: a started instance that reads well
    // plus a second one that is not started gives an indeterminate verdict.
    if (search.matchStarted && !search.recorded)
        return {FilterChainVerdict::Passed, "the selected Apple USB filter chain passed the read-only preflight"};
    return indeterminate(search.recorded.value_or("the selected Apple USB parent is not started"));
}

} // namespace

FilterChainVerdict inspectAppleFilterChain(std::string_view serial, UsbDeviceRegistry& registry)
{
    try {
        return inspect(serial, registry);
    } catch (...) {
        return indeterminate("unexpected failure while inspecting the Apple USB filter chain");
    }
}

FilterChainVerdict inspectAppleFilterChain(std::string_view serial)
{
    try {
        DeviceTreeRegistry registry{platform::devtree::DeviceTree()};
        // Building the registry view can throw before the other overload's own try is entered, so
        // this one needs its own.
        return inspectAppleFilterChain(serial, registry);
    } catch (...) {
        return indeterminate("unexpected failure while inspecting the Apple USB filter chain");
    }
}

} // namespace transport
