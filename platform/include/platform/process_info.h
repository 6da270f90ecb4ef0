#pragma once
// Identity of the running process and thread, as the operating system numbers them.
#include <cstdint>

namespace platform {

std::uint32_t currentProcessId();
// The kernel's id of the calling thread (stable for the thread's life).
std::uint32_t currentThreadId();
// Bytes of this process's memory resident in RAM now; 0 when the system does not say.
std::uint64_t residentMemoryBytes();

} // namespace platform
