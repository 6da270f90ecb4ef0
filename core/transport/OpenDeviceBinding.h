#pragma once
// A connection's hold on its device position in the open-device registry: taken once the
// interface is claimed, given back when the connection closes or moves away.
#include "transport/UsbDeviceIdentity.h"

#include <string>

namespace transport {

class OpenDeviceBinding {
public:
    OpenDeviceBinding() = default;
    ~OpenDeviceBinding();
    OpenDeviceBinding(OpenDeviceBinding&& other) noexcept;
    OpenDeviceBinding& operator=(OpenDeviceBinding&& other) noexcept;
    OpenDeviceBinding(const OpenDeviceBinding&) = delete;
    OpenDeviceBinding& operator=(const OpenDeviceBinding&) = delete;

    // Takes the identity's position under its serial (the requested one when the identity
    // has none). A position held under another serial is not taken and not given back later.
    void bind(const UsbDeviceIdentity& identity, const std::string& requestedSerial);
    void release();

    bool registered() const { return registered_; }
    const std::string& topology() const { return topology_; }
    const std::string& serial() const { return serial_; }

private:
    bool registered_ = false;
    std::string topology_;
    std::string serial_;
};

} // namespace transport
