#include "wda/RunnerSettings.h"

#include "wda/WdaIdentity.h"
#include "wda/WdaUsbError.h"

#include "platform/paths.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <system_error>

namespace bridge::wda {

std::optional<std::string> runnerSettingFromText(std::string_view text, const std::string& udid)
{
    nlohmann::json settings;
    try {
        settings = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception&) {
        throw wdaError(WdaFault::ConfigInvalid, std::current_exception());
    }
    if (!settings.is_object())
        throw wdaError(WdaFault::ConfigInvalid);
    const std::string wanted = identity(udid);
    const nlohmann::json* entry = nullptr;
    for (const auto& [key, value] : settings.items()) {
        if (identity(key) != wanted)
            continue;
        // Two spellings of one phone leave it unclear which runner is meant.
        if (entry != nullptr)
            throw wdaError(WdaFault::ConfigInvalid);
        entry = &value;
    }
    if (entry == nullptr || entry->is_null())
        return std::nullopt;
    if (!entry->is_string())
        throw wdaError(WdaFault::ConfigInvalid);
    const std::string& bundleId = entry->get_ref<const std::string&>();
    if (bundleId.empty() || bundleId.size() > kMaxBundleIdLength)
        throw wdaError(WdaFault::ConfigInvalid);
    return bundleId;
}

std::optional<std::string> runnerSetting(const std::filesystem::path& file, const std::string& udid)
{
    std::error_code error;
    if (!std::filesystem::exists(file, error))
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw wdaError(WdaFault::ConfigInvalid);
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        throw wdaError(WdaFault::ConfigInvalid);
    return runnerSettingFromText(text.str(), udid);
}

std::filesystem::path defaultRunnerSettingsFile()
{
    return platform::paths::executableDirectory() / kRunnerSettingsFile;
}

} // namespace bridge::wda
