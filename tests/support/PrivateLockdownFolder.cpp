#include "support/PrivateLockdownFolder.h"

#include <sched.h>
#include <sys/mount.h>

namespace tavrin::test {
namespace {

bool privateFolder = false;

} // namespace

bool enterPrivateLockdownFolder(const std::filesystem::path& folder)
{
    // The namespace's mounts stay its own: nothing bound here shows in the machine's namespace.
    if (!privateFolder)
        privateFolder = ::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                        std::filesystem::is_directory(kSystemLockdownFolder) &&
                        ::mount(folder.c_str(), kSystemLockdownFolder, nullptr, MS_BIND, nullptr) == 0;
    return privateFolder;
}

bool hasPrivateLockdownFolder()
{
    return privateFolder;
}

} // namespace tavrin::test
