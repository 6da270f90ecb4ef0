#include "platform/url.h"

#include <curl/curl.h>

#include <memory>

namespace platform::url {
namespace {

struct UrlHandleDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

std::optional<std::string> part(CURLU* handle, CURLUPart which)
{
    char* text = nullptr;
    if (curl_url_get(handle, which, &text, 0) != CURLUE_OK || text == nullptr)
        return std::nullopt;
    std::string value(text);
    curl_free(text);
    return value;
}

// curl reads "http:///x" as host "x"; an authority that is empty names no host.
bool hasEmptyAuthority(std::string_view url)
{
    const auto separator = url.find("://");
    if (separator == std::string_view::npos)
        return false;
    const auto rest = url.substr(separator + 3);
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

} // namespace

std::optional<UrlParts> crack(std::string_view url)
{
    const std::unique_ptr<CURLU, UrlHandleDeleter> handle(curl_url());
    if (!handle)
        return std::nullopt;
    const std::string text(url);
    if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    auto scheme = part(handle.get(), CURLUPART_SCHEME);
    if (!scheme)
        return std::nullopt;
    std::string host = hasEmptyAuthority(url) ? std::string() : part(handle.get(), CURLUPART_HOST).value_or(std::string());
    return UrlParts{std::move(*scheme), std::move(host)};
}

} // namespace platform::url
