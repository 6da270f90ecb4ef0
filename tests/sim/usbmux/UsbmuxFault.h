#pragma once
// Faults the simulated usbmuxd can put into its replies, to prove the client against a hostile
// or broken service.
#include <string>

namespace tavrin::sim {

enum class UsbmuxFaultKind {
    None,
    LengthTooShort,       // a header whose length field is 15
    LengthTooLong,        // a header whose length field is 16 MiB + 1
    EmptyBody,            // a header of exactly 16 bytes and no document
    BadPlist,             // a well-framed body that is not a property list
    WrongKind,            // message kind 1 instead of 8
    NeverEnds,            // a body shorter than its header says, then silence
    Stall,                // reads the request, never answers
    Reset,                // reads the request, then resets the connection
    MissingKeys,          // the reply leaves out "DeviceList", "Number" or "PairRecordData"
    DeviceListDictionary, // "DeviceList" is a dictionary
    PairRecordAsString,   // "PairRecordData" is a string, not data
    Slow,                 // answers correctly after delayMs
};

struct UsbmuxFault {
    UsbmuxFaultKind kind = UsbmuxFaultKind::None;
    std::string messageType; // the request it applies to; empty for every request
    int delayMs = 0;
};

} // namespace tavrin::sim
