#pragma once
// Programs that drive real libusb against the simulated bus run under umockdev's preload
// library. This starts the program again under it when it is not already, so tests and
// benchmarks behave the same under ctest, by hand and in a debugger.
#include <string>
#include <vector>

namespace tavrin::sim {

// This process's environment as an exec call takes it, so children inherit the emulation.
class ExecEnvironment {
public:
    ExecEnvironment();
    char** data() { return pointers_.data(); }

private:
    std::vector<std::string> variables_;
    std::vector<char*> pointers_;
};

// Returns only when the emulation is active; otherwise replaces the process.
void restartUnderUsbEmulationIfNeeded(char** argv);

} // namespace tavrin::sim
