#pragma once
// The surfaces a Universal HID connection lists. The reply is the phone's nested structure of
// dictionaries and lists; every surface in it carries "_ServiceID", an integer or {"uint": n}.
// The phone closes Universal HID on a second such request, so each connection asks once and
// later liveness checks use the PING fence.
#include "remote/XpcObject.h"

#include <cstdint>
#include <set>
#include <string>

namespace bridge {

// Every service id anywhere in the reply; booleans and negative numbers are no ids.
std::set<std::uint64_t> _connected_surface_ids(const remote::XpcObject& reply);
// "257,512", or "none".
std::string surfaceIdsText(const std::set<std::uint64_t>& ids);
// Fails with "touch_surface_unavailable" when the main touchscreen surface is not listed.
void requireMainTouchscreen(const std::set<std::uint64_t>& ids);

} // namespace bridge
