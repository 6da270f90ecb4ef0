#include "CoreModule.h"

#include "platform/paths.h"

namespace core {

std::filesystem::path libraryDirectory()
{
    static const char anchor = 0;
    return platform::paths::moduleDirectory(&anchor);
}

} // namespace core
