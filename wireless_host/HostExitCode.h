#pragma once
// The host's exit codes. The hub never reads them; they tell a person reading the process list
// or a test which step ended the host.
namespace wireless_host {

namespace HostExitCode {
enum : int {
    Ok = 0,
    MissingPipeOrStopEvent = 2,
    PipeUnavailable = 3,
    LibraryUnavailable = 4,
    EntryPointMissing = 5,
    ServerStartFailed = 6,
    CapabilityRejected = 7,
    PairingSeedFailed = 8,
    PublicKeyInvalid = 9,
    EnvironmentFailed = 10,
    RuntimeBlocked = 40,
    RuntimeLoadFailed = 41,
    RuntimeEntryPointMissing = 42,
};
} // namespace HostExitCode

} // namespace wireless_host
