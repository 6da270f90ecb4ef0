/*
 * Builds a testbed around one device with the given port and serial, and later reads the same
 * port's disable value back from it.
 */
#include "SimulatedHub.h"

#include "ReconnectTestbed.h"

namespace tavrin::test {

struct SimulatedHub::Bench {
    explicit Bench(const BenchDevice& device) : testbed({device}) {}
    ReconnectTestbed testbed;
};

SimulatedHub::SimulatedHub(int port, const std::string& serial) : port_(port)
{
    BenchDevice device;
    device.port = port;
    device.serial = serial;
    bench_ = std::make_unique<Bench>(device);
}

SimulatedHub::~SimulatedHub() = default;

std::string SimulatedHub::portDisable() const
{
    return bench_->testbed.portDisable(port_);
}

} // namespace tavrin::test
