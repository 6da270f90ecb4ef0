#pragma once
// A hand-built USB tree for the reconnect modes: a root hub whose ports can be switched off
// (sysfs "disable"), and Apple devices on its ports as the kernel would show them. The tool reads
// it through umockdev's preload library.
#include <cstdint>
#include <string>
#include <vector>

#include <umockdev.h>

namespace tavrin::test {

struct BenchDevice {
    int port = 1;
    std::string serial = "00008110001A2C3E0E81801E";
    std::uint16_t productId = 0x12A8;
    int configuration = 3;
    bool started = true;
    bool serialIndex = true;
    // Interfaces of the running configuration as (class, subclass, alternate setting).
    std::vector<std::vector<std::uint8_t>> interfaces = {{6, 1, 0}, {0xFF, 0xFE, 0}};
};

class ReconnectTestbed {
public:
    explicit ReconnectTestbed(const std::vector<BenchDevice>& devices, bool portControl = true,
                              bool secondHubInterface = false);
    ~ReconnectTestbed();
    ReconnectTestbed(const ReconnectTestbed&) = delete;
    ReconnectTestbed& operator=(const ReconnectTestbed&) = delete;

    // The port's "disable" file as the tool left it.
    std::string portDisable(int port) const;
    std::string root() const;

private:
    UMockdevTestbed* testbed_ = nullptr;
};

} // namespace tavrin::test
