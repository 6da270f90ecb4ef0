#pragma once
// The switch tool's simulated root hub with one Apple phone on a port, for the GUI's tests (the
// hub's own header brings GLib's, which cannot share a translation unit with Qt's keywords).
#include <memory>
#include <string>

namespace tavrin::test {

class SimulatedHub {
public:
    SimulatedHub(int port, const std::string& serial);
    ~SimulatedHub();
    // The port's "disable" file as the tool left it.
    std::string portDisable() const;

private:
    struct Bench;
    std::unique_ptr<Bench> bench_;
    int port_;
};

} // namespace tavrin::test
