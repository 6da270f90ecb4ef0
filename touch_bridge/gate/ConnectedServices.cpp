#include "gate/ConnectedServices.h"

#include "BridgeErrors.h"
#include "input/HidServices.h"

#include <optional>
#include <vector>

namespace bridge {
namespace {

using remote::XpcArray;
using remote::XpcDictionary;
using remote::XpcEntry;
using remote::XpcObject;

std::optional<std::uint64_t> plainId(const XpcObject& value)
{
    if (const auto* number = value.get<std::uint64_t>())
        return *number;
    if (const auto* number = value.get<std::int64_t>(); number != nullptr && *number >= 0)
        return static_cast<std::uint64_t>(*number);
    return std::nullopt;
}

std::optional<std::uint64_t> serviceId(const XpcObject& value)
{
    if (auto id = plainId(value))
        return id;
    if (const XpcObject* wrapped = value.find("uint"))
        return plainId(*wrapped);
    return std::nullopt;
}

} // namespace

std::set<std::uint64_t> _connected_surface_ids(const XpcObject& reply)
{
    std::set<std::uint64_t> ids;
    // An explicit stack: the reply's depth is the phone's to choose.
    std::vector<const XpcObject*> pending{&reply};
    while (!pending.empty()) {
        const XpcObject* node = pending.back();
        pending.pop_back();
        if (const auto* dictionary = node->get<XpcDictionary>()) {
            for (const XpcEntry& entry : *dictionary) {
                if (entry.key == "_ServiceID") {
                    if (auto id = serviceId(entry.value))
                        ids.insert(*id);
                }
                pending.push_back(&entry.value);
            }
        } else if (const auto* array = node->get<XpcArray>()) {
            for (const XpcObject& item : *array)
                pending.push_back(&item);
        }
    }
    return ids;
}

std::string surfaceIdsText(const std::set<std::uint64_t>& ids)
{
    if (ids.empty())
        return "none";
    std::string text;
    for (std::uint64_t id : ids) {
        if (!text.empty())
            text += ',';
        text += std::to_string(id);
    }
    return text;
}

void requireMainTouchscreen(const std::set<std::uint64_t>& ids)
{
    if (ids.count(MAIN_TOUCHSCREEN_SURFACE_ID) != 0)
        return;
    throw BridgePrerequisiteError("touch_surface_unavailable",
                                  "Universal HID did not advertise the mainTouchscreen surface " +
                                      std::to_string(MAIN_TOUCHSCREEN_SURFACE_ID) +
                                      "; advertised surfaces: " + surfaceIdsText(ids) + ".");
}

} // namespace bridge
