#pragma once
// Whether the system's mobile device service is installed and running. On Linux that service is
// usbmuxd: installed when its unit or daemon is on the system (or, failing that, when its Debian
// package is), running when its endpoint answers.
namespace transport {

struct AppleMobileDeviceSupport {
    bool installed = false;
    bool running = false;
};

// The questions the probe asks of the system.
class AppleSupportSource {
public:
    virtual ~AppleSupportSource() = default;
    virtual bool serviceInstalled() const = 0;
    virtual bool serviceRunning() const = 0;
    virtual bool packageInstalled() const = 0;
};

const AppleSupportSource& systemAppleSupportSource();

// Never throws.
AppleMobileDeviceSupport probeAppleMobileDeviceSupport(const AppleSupportSource& source);
AppleMobileDeviceSupport probeAppleMobileDeviceSupport();

} // namespace transport
