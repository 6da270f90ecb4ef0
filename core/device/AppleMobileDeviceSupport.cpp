#include "device/AppleMobileDeviceSupport.h"

#include "platform/service_control.h"
#include "transport/SocketClient.h"
#include "transport/UsbmuxEndpoint.h"

namespace transport {
namespace {

constexpr char ServiceName[] = "usbmuxd";
constexpr char PackageName[] = "usbmuxd";
constexpr int ServiceProbeTimeoutMs = 250;

class SystemAppleSupportSource final : public AppleSupportSource {
public:
    bool serviceInstalled() const override { return platform::service::isServiceInstalled(ServiceName); }
    bool serviceRunning() const override
    {
        return probeEndpoint(usbmuxEndpoint(StandardUsbmuxPort), ServiceProbeTimeoutMs);
    }
    bool packageInstalled() const override { return platform::service::isPackageInstalled(PackageName); }
};

} // namespace

const AppleSupportSource& systemAppleSupportSource()
{
    static const SystemAppleSupportSource source;
    return source;
}

AppleMobileDeviceSupport probeAppleMobileDeviceSupport(const AppleSupportSource& source)
{
    AppleMobileDeviceSupport support;
    try {
        if (source.serviceInstalled()) {
            support.installed = true;
            support.running = source.serviceRunning();
        } else {
            support.installed = source.packageInstalled();
        }
    } catch (...) {
        return {};
    }
    return support;
}

AppleMobileDeviceSupport probeAppleMobileDeviceSupport()
{
    return probeAppleMobileDeviceSupport(systemAppleSupportSource());
}

} // namespace transport
