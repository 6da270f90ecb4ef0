#include "transport/Libusb0Runtime.h"

#include "transport/Libusb0Api.h"

#include "platform/dynamic_library.h"

#include <system_error>

namespace transport {

bool isLibusb0RuntimePresent()
{
    return platform::DynamicLibrary::openSystem(libusb0::kLibraryName).isLoaded();
}

bool libusb0FileInSystemDirectory()
{
    const auto library = platform::DynamicLibrary::openSystem(libusb0::kLibraryName);
    const auto path = library.filePath();
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}

} // namespace transport
