#include "platform/driver_components.h"

#include "platform/socket.h"

#include <cerrno>
#include <fstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/utsname.h>
#include <system_error>
#include <unistd.h>

namespace platform::drivers {
namespace {

std::filesystem::path below(const SystemRoots& roots, std::string_view path)
{
    return roots.root / std::filesystem::path(path).relative_path();
}

bool isRegularFile(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

bool isDirectory(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

std::string kernelRelease(const SystemRoots& roots)
{
    if (!roots.kernelRelease.empty())
        return roots.kernelRelease;
    utsname names{};
    return ::uname(&names) == 0 ? std::string(names.release) : std::string();
}

// Whether a line of modules.dep ("kernel/.../name.ko.xz: deps") or modules.builtin
// ("kernel/.../name.ko") names the module. The kernel treats '-' and '_' in module names alike.
bool namesModule(std::string_view line, std::string_view module)
{
    const std::size_t colon = line.find(':');
    std::string_view path = line.substr(0, colon);
    const std::size_t slash = path.rfind('/');
    std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = file.find(".ko");
    if (dot == std::string_view::npos)
        return false;
    file = file.substr(0, dot);
    if (file.size() != module.size())
        return false;
    for (std::size_t i = 0; i < file.size(); ++i) {
        const char a = file[i] == '-' ? '_' : file[i];
        const char b = module[i] == '-' ? '_' : module[i];
        if (a != b)
            return false;
    }
    return true;
}

bool listedIn(const std::filesystem::path& file, std::string_view module)
{
    std::ifstream list(file);
    std::string line;
    while (std::getline(list, line))
        if (namesModule(line, module))
            return true;
    return false;
}

} // namespace

bool udevRuleInstalled(std::string_view fileName, const SystemRoots& roots)
{
    for (const std::string_view folder : {"/lib/udev/rules.d", "/usr/lib/udev/rules.d", "/etc/udev/rules.d", "/run/udev/rules.d"})
        if (isRegularFile(below(roots, folder) / std::string(fileName)))
            return true;
    return false;
}

bool udevRunning(const SystemRoots& roots)
{
    const std::string path = below(roots, "/run/udev/control").string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    path.copy(address.sun_path, path.size());
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    int result;
    do {
        result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    const int error = result == 0 ? 0 : errno;
    ::close(fd);
    // The control socket belongs to root: an unprivileged caller is refused for rights by a
    // daemon that does listen. Nobody listening is a refused connection or no socket at all.
    return result == 0 || error == EACCES || error == EPERM;
}

bool usbmuxdAnswers(const SystemRoots& roots)
{
    const auto endpoint = socket::Endpoint::unixPath(below(roots, "/var/run/usbmuxd").string());
    socket::Handle handle = socket::InvalidHandle;
    if (socket::open(endpoint, handle) != 0)
        return false;
    const bool answered = socket::connectStart(handle, endpoint) == 0;
    socket::close(handle);
    return answered;
}

bool usbDeviceNodesPresent(const SystemRoots& roots)
{
    return isDirectory(below(roots, "/dev/bus/usb"));
}

bool systemLibraryPresent(std::string_view fileName, const SystemRoots& roots)
{
    for (const std::string_view folder : {"/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu", "/lib64", "/usr/lib64", "/lib", "/usr/lib"}) {
        std::error_code error;
        if (std::filesystem::exists(below(roots, folder) / std::string(fileName), error))
            return true;
    }
    return false;
}

bool kernelModuleShipped(std::string_view module, const SystemRoots& roots)
{
    const std::string release = kernelRelease(roots);
    if (release.empty())
        return false;
    const std::filesystem::path folder = below(roots, "/lib/modules") / release;
    return listedIn(folder / "modules.dep", module) || listedIn(folder / "modules.builtin", module);
}

bool kernelModuleLoaded(std::string_view module, const SystemRoots& roots)
{
    std::string name(module);
    for (char& c : name)
        if (c == '-')
            c = '_';
    return isDirectory(below(roots, "/sys/module") / name);
}

} // namespace platform::drivers
