#pragma once
// The udev rule that lets the signed-in user (and the plugdev group) open Apple USB devices, and
// the udev runs that apply it to phones already plugged in.
#include <filesystem>
#include <string>
#include <vector>

namespace driver {

// The rule file's whole text.
std::string accessRuleText();
// The rule is in the folder with exactly our text.
bool accessRuleCurrent(const std::filesystem::path& rulesFolder);
// Writes the rule (a whole new file put in place at once): 0, or the errno of the failing step.
int writeAccessRule(const std::filesystem::path& rulesFolder);
// udevadm's argument lists, in order: reload the rules, then replay the add events of Apple's
// USB devices so the new rule applies without a replug.
std::vector<std::vector<std::string>> udevApplyCommands();

} // namespace driver
