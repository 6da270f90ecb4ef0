#pragma once
// One phone as the simulated usbmuxd lists it and as its lockdown service describes it.
#include "sim/usbmux/PhoneTrust.h"

#include <cstdint>
#include <memory>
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

// A service lockdown starts on a port of its own; behind it the phone echoes every byte.
struct SimulatedService {
    std::string name;
    std::uint16_t port = 0;
    bool ssl = false;
};

inline std::vector<SimulatedService> defaultServices()
{
    return {{"com.apple.amfi.lockdown", 49152, true}, {"com.apple.mobile.heartbeat", 49153, false}};
}

struct SimulatedPhone {
    std::uint32_t deviceId = 1;
    std::string udid;
    std::uint32_t productId = 0x12A8;
    std::string connectionType = "USB";
    std::uint32_t locationId = 0x14100000;
    std::string deviceName = "iPhone"; // left out of the values when empty
    std::string productType = "iPhone14,2";
    std::string productVersion = "17.4";
    bool paired = true;  // usbmuxd holds a pair record
    bool locked = false; // lockdown closes the tunnel instead of answering GetValue
    LockdownBehaviour lockdown = LockdownBehaviour::Answer;
    std::string lockdownError = "InvalidHostID";
    TrustAnswer trust = TrustAnswer::Accept;
    int pendingPairAnswers = 0;
    std::vector<SimulatedService> services = defaultServices();
    std::shared_ptr<PhoneTrust> trustStore = std::make_shared<PhoneTrust>();
};

} // namespace tavrin::sim
