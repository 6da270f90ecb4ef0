#pragma once
// The runner settings file "wda_devices.json" beside the program: a JSON object from phone
// identities (in any form) to runner bundle ids. Any invalid content fails with
// "wda_config_invalid"; an absent file, no entry or a null entry means no setting.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace bridge::wda {

inline constexpr char kRunnerSettingsFile[] = "wda_devices.json";
inline constexpr std::size_t kMaxBundleIdLength = 255;

// The setting for `udid` in the file's text.
std::optional<std::string> runnerSettingFromText(std::string_view text, const std::string& udid);
// The setting for `udid` in `file`; an absent file gives none.
std::optional<std::string> runnerSetting(const std::filesystem::path& file, const std::string& udid);
// "wda_devices.json" in the folder of the running program.
std::filesystem::path defaultRunnerSettingsFile();

} // namespace bridge::wda
