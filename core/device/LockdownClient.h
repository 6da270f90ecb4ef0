#pragma once
// Lockdown requests over a usbmux tunnel to the phone's lockdown port.
#include "device/DeviceListEntry.h"
#include "device/PropertyList.h"
#include "transport/LoopbackSocket.h"

namespace transport {

// One request and its reply, bounded by the tunnel's socket time-outs.
plist::Value lockdownExchange(const LoopbackSocket& tunnel, const plist::Value& request);
// Asks for all values and fills name, product type and version, or the refusal status.
void lockdownGetValues(const LoopbackSocket& tunnel, DeviceListEntry& entry);
// How a GetValue reply changes the entry, apart from the socket work.
void applyLockdownValues(const plist::Value& reply, DeviceListEntry& entry);

} // namespace transport
