#pragma once
// The exports' way to the process-wide hub: copied under the registry mutex, used after it is
// released.
#include <cstdint>
#include <memory>

namespace capture {

class WirelessReceiverHub;

// The hub, or empty when no wireless start has made one.
std::shared_ptr<WirelessReceiverHub> currentWirelessHub();

// 0 with the hub (possibly empty), or -2 "Core is not initialized" through api_failure.
std::int32_t hubIfInitialised(std::shared_ptr<WirelessReceiverHub>& hub);

// The status export of the receiver (and of media cast, which rides on it); `missingOutputs` is
// the text for a null output.
std::int32_t writeWirelessStatus(std::int32_t* running, std::int32_t* ready, const char* missingOutputs);

} // namespace capture
