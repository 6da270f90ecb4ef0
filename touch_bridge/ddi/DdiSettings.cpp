#include "ddi/DdiSettings.h"

#include "ddi/DdiFiles.h"

#include "platform/environment.h"
#include "platform/paths.h"

#include <nlohmann/json.hpp>

namespace bridge::ddi {

std::string trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    return std::string(text.substr(first, last - first + 1));
}

std::filesystem::path defaultDdiSettingsFile()
{
    return platform::paths::executableDirectory() / "ddi_sources.json";
}

namespace {

CryptexPins cryptexPins(const nlohmann::json& data, const std::string& revision)
{
    CryptexPins pins;
    pins.revision = revision;
    const nlohmann::json section = data.value("cryptex", nlohmann::json::object());
    pins.build = section.value("build", std::string(kCryptexBuild));
    const nlohmann::json files = section.value("files", nlohmann::json::object());
    for (const auto& [name, size] : kCryptexFiles) {
        CryptexPinnedFile file{std::string(name), size, {}};
        if (files.contains(file.name)) {
            const auto& item = files.at(file.name);
            file.size = item.value("size", size);
            file.sha256 = item.value("sha256", "");
            if (!isLowerHex(file.sha256, 64))
                file.sha256.clear();
        }
        pins.files.push_back(std::move(file));
    }
    return pins;
}

} // namespace

DdiSettings loadDdiSettings(const std::filesystem::path& file)
{
    DdiSettings settings;
    settings.cryptex = cryptexPins(nlohmann::json::object(), {});
    try {
        const auto data = nlohmann::json::parse(readSmallFile(file, 1024 * 1024));
        settings.owner = data.value("owner", "");
        settings.repository = data.value("repository", "");
        settings.apiHost = data.value("api_host", "");
        settings.rawHost = data.value("raw_host", "");
        settings.signingServer = data.value("signing_server", std::string(kDefaultSigningServer));
        for (const auto& prefix : data.value("mirrors", nlohmann::json::array()))
            settings.mirrors.push_back(prefix.get<std::string>());
        if (data.contains("ca_file")) {
            std::filesystem::path ca = data["ca_file"].get<std::string>();
            settings.caFile = ca.is_absolute() ? ca : file.parent_path() / ca;
        }
        settings.cryptex = cryptexPins(data, data.value("pinned", nlohmann::json::object()).value("revision", ""));
        if (data.contains("pinned")) {
            const auto& pinned = data["pinned"];
            settings.pinnedRevision = pinned.value("revision", "");
            DdiAssets assets;
            for (std::size_t i = 0; i < kBundleLocalNames.size(); ++i) {
                const auto& item = pinned.at("assets").at(std::string(kBundleLocalNames[i]));
                assets.push_back({std::string(kBundleLocalNames[i]), std::string(kBundleUpstreamNames[i]),
                                  item.at("blob_id").get<std::string>(), item.at("size").get<std::int64_t>(),
                                  item.at("sha256").get<std::string>(), settings.pinnedRevision});
            }
            if (isLowerHex(settings.pinnedRevision, 40))
                settings.pinnedAssets = std::move(assets);
        }
    } catch (const std::exception&) {
        return settings.pinnedAssets.empty() && !settings.hasRepository() ? DdiSettings{} : settings;
    }
    return settings;
}

std::string configuredDdiReference(const DdiSettings& settings)
{
    if (auto value = platform::env::get("TAVRIN_DDI_GITHUB_REF")) {
        std::string reference = trimmed(*value);
        if (!reference.empty())
            return reference;
    }
    return settings.pinnedRevision;
}

} // namespace bridge::ddi
