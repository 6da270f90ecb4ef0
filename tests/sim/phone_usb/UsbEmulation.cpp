/*
 * Puts the process under umockdev's preload library by setting LD_PRELOAD and executing its own
 * binary again with the same arguments. The second run finds the emulation active and returns at
 * once, which ends the cycle.
 */
#include "sim/phone_usb/UsbEmulation.h"

#include "sim/phone_usb/SimulatedUsbBus.h"

#include "platform/environment.h"
#include "platform/paths.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace tavrin::sim {

ExecEnvironment::ExecEnvironment()
{
    for (const auto& [name, value] : platform::env::snapshot())
        variables_.push_back(name + "=" + value);
    // Pointers are taken only after the list is complete, because growing the vector moves the
    // strings and can leave earlier pointers dangling.
    for (auto& variable : variables_)
        pointers_.push_back(variable.data());
    pointers_.push_back(nullptr);
}

void restartUnderUsbEmulationIfNeeded(char** argv)
{
    if (SimulatedUsbBus::emulationActive())
        return;
    std::string preload = "libumockdev-preload.so.0";
    if (const auto existing = platform::env::get("LD_PRELOAD"); existing && !existing->empty())
        preload += ":" + *existing;
    platform::env::set("LD_PRELOAD", preload);
#if defined(__SANITIZE_ADDRESS__)
    // The preload library comes before the sanitizer runtime in the load order.
    const std::string asan = platform::env::get("ASAN_OPTIONS").value_or("");
    platform::env::set("ASAN_OPTIONS", asan.empty() ? "verify_asan_link_order=0" : asan + ":verify_asan_link_order=0");
#endif
    ExecEnvironment environment;
    const std::string self = platform::paths::executablePath().string();
    ::execve(self.c_str(), argv, environment.data());
    std::perror("cannot restart under umockdev");
    std::_Exit(127);
}

} // namespace tavrin::sim
