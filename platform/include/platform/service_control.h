#pragma once
// What the system's service and package managers know about a service, for read-only readiness
// checks. Linux answer: a service is installed when its systemd unit or its daemon program is on
// the system; a package is installed when dpkg's status database says so.
#include <filesystem>
#include <string_view>

namespace platform::service {

struct SystemRoots {
    std::filesystem::path root = "/";
};

bool isServiceInstalled(std::string_view name, const SystemRoots& roots = {});
bool isPackageInstalled(std::string_view package, const SystemRoots& roots = {});

} // namespace platform::service
