#pragma once
// Moves the calling process into a network namespace of its own with only an "up" loopback
// interface, so a test can listen on fixed ports (such as 37015) without meeting anything else
// on the machine. Call it before any thread starts; threads started later share the namespace.
namespace tavrin::test {

// True when the process now has a private loopback network (needs root or CAP_SYS_ADMIN).
bool enterPrivateLoopbackNetwork();
// Whether enterPrivateLoopbackNetwork succeeded in this process.
bool hasPrivateLoopbackNetwork();

} // namespace tavrin::test
