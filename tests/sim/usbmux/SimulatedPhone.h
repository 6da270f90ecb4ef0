#pragma once
// One phone as the simulated usbmuxd lists it and as its lockdown service describes it.
#include <cstdint>
#include <string>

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
};

} // namespace tavrin::sim
