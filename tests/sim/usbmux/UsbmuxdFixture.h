#pragma once
// A simulated usbmuxd described as JSON, for scripts and for tests that start it as a program:
//   {"phones": [{"deviceId": 1, "udid": "...", "productId": 4776, "connectionType": "USB",
//                "name": "...", "productType": "...", "productVersion": "...", "paired": true,
//                "locked": false, "lockdown": "answer", "lockdownError": "InvalidHostID"}],
//    "fault": {"kind": "stall", "messageType": "ListDevices", "delayMs": 0}}
// Every key but "udid" may be left out. "lockdown" is one of answer, refuse, no-value, stall,
// bad-length, refuse-tunnel; "kind" one of none, length-15, length-16mib-plus-1, empty-body,
// bad-plist, kind-1, never-ends, stall, reset, missing-keys, device-list-dictionary,
// pair-record-string, slow.
#include "sim/usbmux/SimulatedPhone.h"
#include "sim/usbmux/UsbmuxFault.h"

#include <string_view>
#include <vector>

namespace tavrin::sim {

struct UsbmuxdFixture {
    std::vector<SimulatedPhone> phones;
    UsbmuxFault fault;
};

// Throws std::invalid_argument naming what is wrong.
UsbmuxdFixture parseUsbmuxdFixture(std::string_view json);

} // namespace tavrin::sim
