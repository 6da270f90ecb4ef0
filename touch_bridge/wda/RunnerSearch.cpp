#include "wda/RunnerSearch.h"

#include "wda/WdaUsbError.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace bridge::wda {
namespace {

bool namesRunner(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text.find("webdriveragentrunner") != std::string::npos;
}

} // namespace

std::string chooseRunner(const ApplicationList& applications, const std::optional<std::string>& setting)
{
    if (setting) {
        if (!applications.contains(*setting))
            throw wdaError(WdaFault::ConfiguredRunnerMissing);
        return *setting;
    }
    std::vector<std::string> candidates;
    for (const auto& [bundleId, record] : applications) {
        const plist::Value* executable = record.find("CFBundleExecutable");
        const bool executableNamesRunner =
            executable != nullptr && executable->kind() == plist::Value::String && namesRunner(executable->text());
        if (executableNamesRunner || namesRunner(bundleId))
            candidates.push_back(bundleId);
    }
    if (candidates.empty())
        throw wdaError(WdaFault::RunnerMissing);
    if (candidates.size() > 1)
        throw wdaError(WdaFault::RunnerAmbiguous);
    return candidates.front();
}

} // namespace bridge::wda
