#pragma once
// One process-wide reader/writer lock around every libusb-0.1 call: bulk transfers share it,
// bus scans, opens, closes and control requests take it alone.
#include <shared_mutex>

namespace transport {

std::shared_mutex& usbApiLock();

} // namespace transport
