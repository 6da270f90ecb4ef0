#pragma once
// The bridge's command line: its options, their checks in a fixed order, and the mode they
// choose. A usage error names what is wrong; the entry prints it on standard error with the
// usage line and ends with exit code 2.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace bridge {

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class Transport { Usb, Wireless };
std::string_view transportName(Transport transport);

struct BridgeOptions {
    std::int64_t rateHz = 120;
    std::optional<std::string> udid;
    bool usb = false;
    bool wireless = false;
    std::optional<std::string> airplayPeer;
    std::optional<std::string> resolveAirplayPeer;
    std::optional<std::string> ddiDir;
    bool enableWifiSync = false;
    bool checkRuntime = false;
    bool observeOrientation = false;
    bool checkSetup = false;
    bool requestTrust = false;
    bool projectionActive = false;
    bool help = false;

    Transport transport() const { return wireless ? Transport::Wireless : Transport::Usb; }
};

enum class BridgeMode {
    Help,
    ResolveAirplayPeer,
    ObserveOrientation,
    CheckSetup,
    CheckRuntime,
    EnableWifiSync,
    Session,
};

// Reads the options (without the program name). Throws UsageError for an unknown option, a
// missing value, a --rate-hz that is not an integer, and --usb with --wireless.
BridgeOptions parseBridgeOptions(const std::vector<std::string>& arguments);
// Checks the combinations in order and chooses the mode; throws UsageError.
BridgeMode chooseBridgeMode(const BridgeOptions& options);

std::string bridgeUsageLine();
std::string bridgeHelpText();

} // namespace bridge
