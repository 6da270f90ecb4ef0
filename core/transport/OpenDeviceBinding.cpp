#include "transport/OpenDeviceBinding.h"

#include "transport/OpenDeviceRegistry.h"
#include "transport/QuickTimeInterfaceRules.h"

#include <utility>

namespace transport {

OpenDeviceBinding::~OpenDeviceBinding()
{
    release();
}

OpenDeviceBinding::OpenDeviceBinding(OpenDeviceBinding&& other) noexcept
    : registered_(std::exchange(other.registered_, false)), topology_(std::exchange(other.topology_, {})),
      serial_(std::exchange(other.serial_, {}))
{
}

OpenDeviceBinding& OpenDeviceBinding::operator=(OpenDeviceBinding&& other) noexcept
{
    if (this != &other) {
        release();
        registered_ = std::exchange(other.registered_, false);
        topology_ = std::exchange(other.topology_, {});
        serial_ = std::exchange(other.serial_, {});
    }
    return *this;
}

void OpenDeviceBinding::bind(const UsbDeviceIdentity& identity, const std::string& requestedSerial)
{
    UsbCaptureTarget bound = makeCaptureTarget(identity);
    if (bound.serial.empty())
        bound.serial = requestedSerial;
    if (bound.topology.empty() || bound.serial.empty())
        return;
    topology_ = bound.topology;
    serial_ = bound.serial;
    registered_ = registerOpenDevice(topology_, serial_);
}

void OpenDeviceBinding::release()
{
    if (std::exchange(registered_, false))
        unregisterOpenDevice(topology_, serial_);
    topology_.clear();
    serial_.clear();
}

} // namespace transport
