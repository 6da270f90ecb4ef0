#pragma once
// One phone as the simulated usbmuxd lists it and as its lockdown service describes it.
#include "sim/usbmux/PhoneTrust.h"
#include "sim/usbmux/SimImageMounter.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::sim {

// How the phone's lockdown service treats the client, beyond the plain answers.
enum class LockdownBehaviour {
    Answer,          // answers QueryType and GetValue
    RefuseWithError, // GetValue answers with "Error" = lockdownError
    NoValue,         // GetValue answers without "Value"
    Stall,           // reads requests, never answers
    BadLength,       // answers with a length field of 0
    RefuseTunnel,    // usbmux Connect to the lockdown port answers Number 3
};

// What the user does with the trust dialog that Pair shows.
enum class TrustAnswer {
    Accept,  // accepts (after pendingPairAnswers requests that still wait)
    Pending, // never answers
    Deny,    // refuses
    Locked,  // the phone asks for its passcode first
};

class PortService;
class SimTlsServer;

// A service lockdown starts on a port of its own; behind it the phone echoes every byte, unless
// the phone names a behaviour for it (SimulatedPhone::serviceBehaviours).
struct SimulatedService {
    std::string name;
    std::uint16_t port = 0;
    bool ssl = false;
};

// What answers behind a service of its own kind, given the phone's end of the service's TLS
// (null when the service is plain).
using ServiceBehaviour = std::function<std::unique_ptr<PortService>(std::unique_ptr<SimTlsServer>)>;

// How the AMFI service answers the request to show the Developer Mode switch.
enum class AmfiReveal {
    Accept, // {"success": true}
    Reject, // {"success": false}
    Close,  // closes the connection without an answer
};

inline constexpr char kAmfiServiceName[] = "com.apple.amfi.lockdown";
inline constexpr char kSpringBoardServiceName[] = "com.apple.springboardservices";

// The AMFI service, SpringBoard and the image mounter answer their property-list requests;
// every other service echoes (diagnostics_relay under TLS, heartbeat in the clear).
inline std::vector<SimulatedService> defaultServices()
{
    return {{kAmfiServiceName, 49152, true},
            {"com.apple.mobile.heartbeat", 49153, false},
            {kSpringBoardServiceName, 49154, false},
            {"com.apple.mobile.diagnostics_relay", 49155, true},
            {kImageMounterServiceName, 49156, false}};
}

struct SimulatedPhone {
    std::uint32_t deviceId = 1;
    std::string udid;
    // The UniqueDeviceID lockdown reports, when it is not the listed one.
    std::string reportedUdid;
    std::uint32_t productId = 0x12A8;
    std::string connectionType = "USB";
    std::uint32_t locationId = 0x14100000;
    std::string deviceName = "iPhone"; // left out of the values when empty
    std::string productType = "iPhone14,2";
    std::string productVersion = "17.4";
    std::string buildVersion = "21E219";
    std::int64_t uniqueChipId = 0x1A2B3C4D5E6F;
    bool paired = true;  // usbmuxd holds a pair record
    bool locked = false; // lockdown closes the tunnel instead of answering GetValue
    LockdownBehaviour lockdown = LockdownBehaviour::Answer;
    std::string lockdownError = "InvalidHostID";
    TrustAnswer trust = TrustAnswer::Accept;
    int pendingPairAnswers = 0;
    std::vector<SimulatedService> services = defaultServices();
    // AMFI's DeveloperModeStatus over lockdown, and its answer to the reveal request.
    bool developerMode = true;
    AmfiReveal amfiReveal = AmfiReveal::Accept;
    // EnableWifiConnections in the wireless lockdown domain; none: the phone has no such value.
    // With wifiSyncSettable false the phone ignores a SetValue of it.
    std::optional<bool> wifiSync;
    bool wifiSyncSettable = true;
    // SpringBoard's interface orientations, one per getInterfaceOrientation on a connection; the
    // last one repeats. A negative entry is a query the phone never answers.
    std::vector<std::int64_t> orientations = {1};
    // By service name: services with a behaviour of their own (the CoreDevice tunnel proxy).
    std::map<std::string, ServiceBehaviour> serviceBehaviours;
    std::shared_ptr<PhoneTrust> trustStore = std::make_shared<PhoneTrust>();
    // The image mounter's state, shared by its connections and by the HID services it gates.
    std::shared_ptr<SimDeveloperImage> developerImage = std::make_shared<SimDeveloperImage>();
};

} // namespace tavrin::sim
