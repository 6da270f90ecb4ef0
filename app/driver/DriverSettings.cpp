#include "DriverSettings.h"

#include "platform/environment.h"

namespace driver {

DriverSettings settingsFromEnvironment()
{
    DriverSettings settings;
    const auto take = [](const char* name, std::filesystem::path& target) {
        if (const auto value = platform::env::get(name); value && !value->empty())
            target = *value;
    };
    take("TAVRIN_DRIVER_RULES_DIR", settings.rulesFolder);
    take("TAVRIN_DRIVER_UDEVADM", settings.udevadm);
    take("TAVRIN_DRIVER_SYSTEM_ROOT", settings.systemRoot);
    return settings;
}

} // namespace driver
