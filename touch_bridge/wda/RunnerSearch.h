#pragma once
// Which installed application is the phone's WebDriverAgent runner: the configured bundle id when
// there is a setting, else the one application whose executable or bundle id names the runner.
#include "wda/InstallationProxyClient.h"

#include <optional>
#include <string>

namespace bridge::wda {

// Fails with "wda_not_installed" (configured or not found) or "wda_runner_ambiguous".
std::string chooseRunner(const ApplicationList& applications, const std::optional<std::string>& setting);

} // namespace bridge::wda
