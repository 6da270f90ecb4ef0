#pragma once
// The Apple phones that the system's device tree shows as physically attached, each confirmed
// with the hub it hangs on, as records {"udid", "name", "instanceId"} in device-tree order.
#include "platform/device_tree.h"

#include <QVariantList>

struct PhysicalScanCounters {
    int pnpCandidates = 0;   // supported Apple devices the tree lists
    int hubDisconnected = 0; // of those, ones whose hub port holds no such device
    int hubUnknown = 0;      // of those, ones whose hub could not be asked
};

// Never fails: problems leave phones out or count them as hubUnknown. Counters may be null.
QVariantList enumeratePhysicalPhones(const platform::devtree::DeviceTree& tree, PhysicalScanCounters* counters);
