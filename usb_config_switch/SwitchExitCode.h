#pragma once
// The tool's exit codes. Callers compare these numbers, never the texts of its lines.
namespace usb_switch {

enum ExitCode : int {
    Success = 0,
    ScanFailed = 3,
    ConfigurationUnreadable = 4,
    NoQuickTimeConfiguration = 5,
    RequestFailed = 10,
    NothingToDo = 20,
    WrongArgumentCount = 21,
    UnknownMode = 22,
    BadSerial = 23,
    BadNumber = 24,
    NoAppleDevice = 26,
    TopologyNotFound = 27,
    SerialMismatch = 28,
    Ambiguous = 29,
    OpenFailed = 30,
    NotificationFailed = 31,
    NotStable = 32,
    NoRemoval = 33,
    SerialUnreadable = 34,
    ReconnectNotFound = 40,
    ReconnectAmbiguous = 41,
    ReconnectRejected = 42,
    ConfigurationForbidsCycle = 43,
    AdministratorNeeded = 44,
    HubFailed = 45,
    DeadlinePassed = 46,
    ElevationDeclined = 47,
};

} // namespace usb_switch
