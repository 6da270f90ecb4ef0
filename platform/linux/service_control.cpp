#include "platform/service_control.h"

#include <fstream>
#include <string>
#include <system_error>

namespace platform::service {
namespace {

bool isRegularFile(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

std::filesystem::path below(const SystemRoots& roots, std::string_view path)
{
    return roots.root / std::filesystem::path(path).relative_path();
}

} // namespace

bool isServiceInstalled(std::string_view name, const SystemRoots& roots)
{
    const std::string unit = std::string(name) + ".service";
    for (const std::string_view folder : {"/lib/systemd/system", "/usr/lib/systemd/system", "/etc/systemd/system"})
        if (isRegularFile(below(roots, folder) / unit))
            return true;
    for (const std::string_view folder : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"})
        if (isRegularFile(below(roots, folder) / std::string(name)))
            return true;
    return false;
}

bool isPackageInstalled(std::string_view package, const SystemRoots& roots)
{
    std::ifstream status(below(roots, "/var/lib/dpkg/status"));
    const std::string header = "Package: " + std::string(package);
    std::string line;
    bool inPackage = false;
    while (std::getline(status, line)) {
        if (line.starts_with("Package: "))
            inPackage = line == header;
        else if (inPackage && line.starts_with("Status: "))
            return line.ends_with(" installed") && line.find("not-installed") == std::string::npos;
    }
    return false;
}

} // namespace platform::service
