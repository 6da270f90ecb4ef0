#pragma once
// Where the core library itself lies: runtime files it loads (the FFmpeg libraries under
// "Wireless") are found beside the library, not beside the executable that loaded it.
#include <filesystem>

namespace core {

std::filesystem::path libraryDirectory();

} // namespace core
