#include "ddi/DdiSources.h"

#include "ddi/DdiHttp.h"

#include "platform/environment.h"
#include "platform/url.h"

#include <algorithm>

namespace bridge::ddi {

std::vector<std::string> localProxyCandidates()
{
    std::vector<std::string> candidates;
    for (const char* name : {"TAVRIN_GITHUB_PROXY", "HTTPS_PROXY", "HTTP_PROXY", "ALL_PROXY"}) {
        const auto value = platform::env::get(name);
        if (!value)
            continue;
        const std::string proxy = trimmed(*value);
        std::string upper = proxy;
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        if (proxy.empty() || upper == "DIRECT")
            continue;
        const auto parts = platform::url::crack(proxy);
        if (!parts || parts->host.empty()
            || (parts->scheme != "http" && parts->scheme != "https" && parts->scheme != "socks5"
                && parts->scheme != "socks5h"))
            continue;
        if (std::find(candidates.begin(), candidates.end(), proxy) == candidates.end())
            candidates.push_back(proxy);
    }
    return candidates;
}

DdiSources personalizedDdiDownloadSources(const DdiSettings& settings)
{
    DdiSources sources;
    if (!settings.hasRepository())
        return sources;
    sources.push_back({"github-raw", "raw", "", std::nullopt});
    sources.push_back({"github-api", "api", "", std::nullopt});
    for (const std::string& proxy : localProxyCandidates()) {
        sources.push_back({"github-raw-proxy", "raw", "", proxy});
        sources.push_back({"github-api-proxy", "api", "", proxy});
    }
    for (std::size_t i = 0; i < settings.mirrors.size(); ++i)
        sources.push_back({"github-raw-mirror-" + std::to_string(i + 1), "mirror", settings.mirrors[i], std::nullopt});
    return sources;
}

std::string sourcePhase(const PersonalizedDdiDownloadSource& source)
{
    if (source.proxy)
        return "proxy";
    return source.kind == "mirror" ? "mirror" : "direct";
}

std::vector<std::string> ddiApiHeaders()
{
    std::vector<std::string> headers{"User-Agent: UsbTouchBridge/1.0", "Accept-Encoding: identity",
                                     "Accept: application/vnd.github.raw+json"};
    if (const auto token = platform::env::get("TAVRIN_GITHUB_TOKEN")) {
        const std::string value = trimmed(*token);
        if (!value.empty())
            headers.push_back("Authorization: Bearer " + value);
    }
    return headers;
}

std::vector<std::string> ddiSourceHeaders(const PersonalizedDdiDownloadSource& source)
{
    if (source.kind == "api")
        return ddiApiHeaders();
    return {"User-Agent: UsbTouchBridge/1.0", "Accept-Encoding: identity"};
}

std::string ddiApiUrl(const DdiSettings& settings, std::string_view pathAfterRepository)
{
    return "https://" + settings.apiHost + "/repos/" + settings.owner + "/" + settings.repository + "/"
        + std::string(pathAfterRepository);
}

std::string ddiAssetUrl(const DdiSettings& settings, const std::string& configuredReference,
                        const PersonalizedDdiDownloadSource& source, const PersonalizedDdiAsset& asset)
{
    if (source.kind == "api")
        return ddiApiUrl(settings, "git/blobs/" + asset.blob_id);
    const std::string revision = asset.revision.empty() ? configuredReference : asset.revision;
    const std::string raw = "https://" + settings.rawHost + "/" + settings.owner + "/" + settings.repository + "/"
        + revision + "/" + std::string(kRepositoryFolder) + "/" + percentEncode(asset.upstream_name, "/");
    return source.kind == "mirror" ? source.prefix + raw : raw;
}

} // namespace bridge::ddi
