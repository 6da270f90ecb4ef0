#pragma once
// The AirPlay receiver library, loaded from its file at run time. Its own dependencies (the
// DNS-SD library, FFmpeg's libraries) are found beside it through its $ORIGIN run path.
#include "AirServerInterface.h"

#include "platform/dynamic_library.h"

#include <filesystem>

namespace wireless_host {

struct AirPlayLibrary {
    platform::DynamicLibrary module;
    int win32Error = 0; // why it did not load
    airplay_library::ServerStart serverStart = nullptr;
    airplay_library::ServerStop serverStop = nullptr;

    bool isLoaded() const { return module.isLoaded(); }
    bool hasEntryPoints() const { return serverStart != nullptr && serverStop != nullptr; }
    void release();
};

AirPlayLibrary loadAirPlayLibrary(const std::filesystem::path& file);

// Load errors that mean the system's policy refused the code rather than the file being broken.
bool isCodeIntegrityError(int win32Error);

} // namespace wireless_host
