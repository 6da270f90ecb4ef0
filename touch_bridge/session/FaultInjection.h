#pragma once
// The test hook that cuts a running session's connections at chosen moments: how long after
// each ready, and which connection each time. The GUI never passes these variables on, so a
// product run never arms it.
#include <optional>
#include <string>
#include <vector>

namespace bridge {

inline constexpr char kDisconnectAfterVariable[] = "TAVRIN_TEST_DISCONNECT_AFTER_SECONDS";
inline constexpr char kDisconnectModesVariable[] = "TAVRIN_TEST_DISCONNECT_MODES";

struct FaultInjectionPlan {
    int afterSeconds = 0;
    // Each "hid", "transport" or "mux", in the order they are injected.
    std::vector<std::string> modes;

    bool operator==(const FaultInjectionPlan&) const = default;
};

// Nothing unless the delay is decimal digits from 1 to 3600 and the list (default "transport")
// has 1 to 5 entries, each exactly one of the modes.
std::optional<FaultInjectionPlan> parseFaultInjection(const std::optional<std::string>& afterSeconds,
                                                      const std::optional<std::string>& modes);
// Read from the process environment.
std::optional<FaultInjectionPlan> faultInjectionFromEnvironment();

} // namespace bridge
