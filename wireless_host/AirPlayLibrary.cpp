/*
 * Opens the library file and looks up its two entry points, leaving the caller to check isLoaded
 * and then hasEntryPoints, since a missing symbol sets no error here.
 */
#include "AirPlayLibrary.h"

#include "platform/library_file.h"

namespace wireless_host {

void AirPlayLibrary::release()
{
    // Both pointers lead into the module, so they are cleared before it is closed.
    serverStart = nullptr;
    serverStop = nullptr;
    module.close();
}

AirPlayLibrary loadAirPlayLibrary(const std::filesystem::path& file)
{
    AirPlayLibrary library;
    library.module = platform::DynamicLibrary::open(file);
    if (!library.module) {
        library.win32Error = platform::library_file::loadError(file);
        return library;
    }
    library.serverStart =
        reinterpret_cast<airplay_library::ServerStart>(library.module.resolve(airplay_library::kServerStartSymbol));
    library.serverStop =
        reinterpret_cast<airplay_library::ServerStop>(library.module.resolve(airplay_library::kServerStopSymbol));
    return library;
}

bool isCodeIntegrityError(int win32Error)
{
    // Both ranges include their ends: 4559 matches, 4560 does not.
    return win32Error == 577 || win32Error == 1260 || (win32Error >= 4550 && win32Error <= 4559)
        || (win32Error >= 4580 && win32Error <= 4583);
}

} // namespace wireless_host
