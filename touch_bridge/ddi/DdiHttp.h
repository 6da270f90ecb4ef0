#pragma once
// One streaming HTTPS GET on libcurl for the image download: headers exactly as given (no
// automatic decoding), an explicit proxy, none at all or, when asked, the environment's proxy
// variables; redirects followed unless turned off; the body handed over piece by piece as it
// arrives.
// The receiver's checks run before and after every piece and at curl's progress ticks, so a
// cancel flag or a deadline stops a stalled transfer too.
#include "BridgeErrors.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace bridge::ddi {

struct HttpRequest {
    std::string url;
    std::vector<std::string> headers; // "Name: value"
    std::optional<std::string> proxy; // nothing: no proxy whatever the environment says
    // The environment's proxy variables instead of `proxy`.
    bool environmentProxy = false;
    bool followRedirects = true;
    std::chrono::milliseconds connectTimeout{8000};
    std::chrono::milliseconds readTimeout{30000}; // longest time without any byte
    std::size_t readSize = 131072;
    std::filesystem::path caFile;
};

struct HttpResponseHead {
    long status = 0;
    std::map<std::string, std::string> headers; // names in lower case, of the final response
    std::string finalUrl;

    const std::string* header(std::string_view lowerName) const;
};

class HttpReceiver {
public:
    virtual ~HttpReceiver() = default;
    // Once, before the first body piece (or at the end when there is no body).
    virtual void onHead(const HttpResponseHead& head) = 0;
    // Return false to stop reading (enough has arrived).
    virtual bool onBody(std::span<const std::uint8_t> piece) = 0;
    virtual void check() = 0;
};

// A network, TLS or protocol failure; its type name is the short name of its kind.
class HttpTransportError : public BridgeFailure {
public:
    HttpTransportError(std::string kind, const std::string& message) : BridgeFailure(std::move(kind), message) {}
};

// libcurl's process-wide set-up, once, before the first handle of any transfer.
void initialiseCurl();

// Whether a transfer can be made ready with no proxy whatever the environment says (no
// connection is made).
bool httpClientOpens();

// Throws what the receiver threw, or HttpTransportError.
void httpGet(const HttpRequest& request, HttpReceiver& receiver);

// The host in ASCII (IDNA) form, lower case; empty when it cannot be converted.
std::string asciiHost(std::string_view host);
// The URL with its host in ASCII (IDNA) form; as it stands when the host is ASCII already or
// cannot be converted.
std::string asciiHostUrl(const std::string& url);
// Percent-encoding of everything but letters, digits, "_.-~" and the characters in `keep`.
std::string percentEncode(std::string_view text, std::string_view keep);

} // namespace bridge::ddi
