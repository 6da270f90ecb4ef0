#pragma once
// The one rule by which both USB libraries' selections choose among Apple devices.
#include "transport/UsbDeviceIdentity.h"

#include <cstddef>
#include <vector>

namespace transport {

struct UsbCandidatePick {
    std::size_t index = 0;
    bool found = false;
    UsbMatchKind kind = UsbMatchKind::NotFound;
};

UsbCandidatePick pickUsbCandidate(const std::vector<UsbDeviceIdentity>& candidates,
                                  const UsbDeviceSelection& selection);

} // namespace transport
