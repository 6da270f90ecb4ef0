#pragma once
// The simulated phone's installation proxy: Browse lists the phone's applications in chunks of
// two, then "Complete"; Lookup answers the same records by bundle id. Other commands are refused.
#include "sim/usbmux/PortService.h"
#include "sim/usbmux/SimulatedPhone.h"

#include <memory>
#include <string>
#include <vector>

namespace tavrin::sim {

inline constexpr char kInstallationProxyServiceName[] = "com.apple.mobile.installation_proxy";
inline constexpr std::uint16_t kInstallationProxyPort = 49160;

struct SimApplication {
    std::string bundleId;
    std::string executable;
    std::string displayName;
    std::string applicationType = "User";
};

// A signed runner as it is usually built, and an ordinary app.
SimApplication runnerApplication(std::string bundleId = "com.example.WebDriverAgentRunner.xctrunner");
SimApplication plainApplication(std::string bundleId = "com.example.notes");

// Where the phone keeps the application's bundle.
inline std::string applicationPath(const SimApplication& application)
{
    return "/private/var/containers/Bundle/Application/" + application.bundleId + "/" + application.executable + ".app";
}

// Where the phone keeps the application's data (its container, which house_arrest vends).
inline std::string containerPath(const SimApplication& application)
{
    return "/private/var/mobile/Containers/Data/Application/" + application.bundleId;
}

// With `silent` it reads every request and never answers.
std::unique_ptr<PortService> installationProxyService(std::vector<SimApplication> applications, bool silent = false);

// Puts the installation proxy with `applications` among the phone's lockdown services.
void addInstallationProxy(SimulatedPhone& phone, std::vector<SimApplication> applications, bool silent = false);

} // namespace tavrin::sim
