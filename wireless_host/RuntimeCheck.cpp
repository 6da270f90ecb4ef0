/*
 * Probes the dependencies one by one before loading the library itself, so a bad dependency is
 * reported by its own error, then turns the outcome into an exit code.
 */
#include "RuntimeCheck.h"

#include "AirPlayLibrary.h"
#include "HostExitCode.h"

#include "platform/library_file.h"

namespace wireless_host {

int checkRuntimeDependencies(const std::filesystem::path& libraryFolder)
{
    // Stops at the first failure, so later files stay unchecked.
    for (const char* name : kRuntimeFiles) {
        if (const int error = platform::library_file::checkMappable(libraryFolder / name); error != 0)
            return error;
    }
    return 0;
}

int runRuntimeCheck(const std::filesystem::path& library)
{
    auto loadFailure = [](int error) {
        return isCodeIntegrityError(error) ? HostExitCode::RuntimeBlocked : HostExitCode::RuntimeLoadFailed;
    };
    if (const int error = checkRuntimeDependencies(library.parent_path()); error != 0)
        return loadFailure(error);
    AirPlayLibrary loaded = loadAirPlayLibrary(library);
    if (!loaded.isLoaded())
        return loadFailure(loaded.win32Error);
    // Read before release, while the library is still loaded.
    const bool complete = loaded.hasEntryPoints();
    loaded.release();
    return complete ? HostExitCode::Ok : HostExitCode::RuntimeEntryPointMissing;
}

} // namespace wireless_host
