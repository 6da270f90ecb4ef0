#pragma once
// One simulated phone on umockdev's USB bus, for the GUI's tests: the bus's own headers bring
// GLib's, which cannot share a translation unit with Qt's keywords.
#include <memory>
#include <string>

namespace tavrin::test {

class SimulatedPhoneOnBus {
public:
    // True when this process runs under umockdev's preload library.
    static bool emulationActive();
    // Returns only under the emulation; otherwise starts the program again under it.
    static void restartUnderEmulationIfNeeded(char** argv);

    explicit SimulatedPhoneOnBus(const std::string& serial);
    ~SimulatedPhoneOnBus();
    void unplug();

private:
    struct Bus;
    std::unique_ptr<Bus> bus_;
};

} // namespace tavrin::test
