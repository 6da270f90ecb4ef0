#include "ddi/DdiHttp.h"

#include <curl/curl.h>
#include <idn2.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace bridge::ddi {
namespace {

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The state one transfer shares with curl's callbacks. A failure thrown by the receiver is kept
// and the callback tells curl to stop; httpGet rethrows it.
struct Transfer {
    CURL* curl = nullptr;
    HttpReceiver* receiver = nullptr;
    HttpResponseHead head;
    bool headDelivered = false;
    bool stoppedByReceiver = false;
    std::exception_ptr failure;

    void deliverHead()
    {
        if (headDelivered)
            return;
        headDelivered = true;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &head.status);
        char* url = nullptr;
        if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url != nullptr)
            head.finalUrl = url;
        receiver->onHead(head);
    }
};

std::size_t onHeaderLine(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        transfer->head.headers.clear(); // a new response (after a redirect or 100 Continue)
        return size * count;
    }
    const auto colon = line.find(':');
    if (colon != std::string_view::npos) {
        std::string name = lower(std::string(line.substr(0, colon)));
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
            value.remove_suffix(1);
        transfer->head.headers[name] = std::string(value);
    }
    return size * count;
}

std::size_t onBodyPiece(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    try {
        transfer->receiver->check();
        transfer->deliverHead();
        const bool more = transfer->receiver->onBody(
            std::span(reinterpret_cast<const std::uint8_t*>(data), size * count));
        transfer->receiver->check();
        if (!more) {
            transfer->stoppedByReceiver = true;
            return 0;
        }
        return size * count;
    } catch (...) {
        transfer->failure = std::current_exception();
        return 0;
    }
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* transfer = static_cast<Transfer*>(user);
    try {
        transfer->receiver->check();
        return 0;
    } catch (...) {
        transfer->failure = std::current_exception();
        return 1;
    }
}

std::string kindOf(CURLcode code)
{
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return "Timeout";
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return "NameResolutionError";
    case CURLE_COULDNT_CONNECT: return "ConnectionError";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE: return "SSLError";
    case CURLE_TOO_MANY_REDIRECTS: return "TooManyRedirects";
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING: return "IncompleteRead";
    case CURLE_WEIRD_SERVER_REPLY: return "ProtocolError";
    default: return "TransportError";
    }
}

} // namespace

const std::string* HttpResponseHead::header(std::string_view lowerName) const
{
    const auto found = headers.find(std::string(lowerName));
    return found == headers.end() ? nullptr : &found->second;
}

void initialiseCurl()
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

namespace {

// A transfer handle with the given proxy, or none at all; nothing when curl cannot make one.
std::unique_ptr<CURL, CurlDeleter> openTransfer(const std::optional<std::string>& proxy, bool environmentProxy = false)
{
    initialiseCurl();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    // An empty proxy turns off every proxy, including those of the environment.
    if (curl && !environmentProxy && curl_easy_setopt(curl.get(), CURLOPT_PROXY, proxy ? proxy->c_str() : "") != CURLE_OK)
        curl.reset();
    return curl;
}

} // namespace

bool httpClientOpens()
{
    return openTransfer(std::nullopt) != nullptr;
}

void httpGet(const HttpRequest& request, HttpReceiver& receiver)
{
    receiver.check();
    const std::unique_ptr<CURL, CurlDeleter> curl = openTransfer(request.proxy, request.environmentProxy);
    if (!curl)
        throw HttpTransportError("TransportError", "curl could not start a transfer");
    std::unique_ptr<curl_slist, CurlDeleter> headers;
    for (const std::string& header : request.headers)
        headers.reset(curl_slist_append(headers.release(), header.c_str()));

    Transfer transfer;
    transfer.curl = curl.get();
    transfer.receiver = &receiver;
    CURL* handle = curl.get();
    // libcurl converts an international host name through the process's locale, so a UTF-8 name
    // fails under the C locale; it is given the name's ASCII form instead.
    const std::string url = asciiHostUrl(request.url);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeout.count()));
    const long stallSeconds = std::max<long>(1, static_cast<long>((request.readTimeout.count() + 999) / 1000));
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, stallSeconds);
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, static_cast<long>(request.readSize));
    if (!request.caFile.empty())
        curl_easy_setopt(handle, CURLOPT_CAINFO, request.caFile.c_str());
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, onHeaderLine);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, onBodyPiece);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);

    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
    const CURLcode result = curl_easy_perform(handle);
    if (transfer.failure)
        std::rethrow_exception(transfer.failure);
    if (transfer.stoppedByReceiver)
        return;
    if (result != CURLE_OK)
        throw HttpTransportError(kindOf(result), errorText[0] ? errorText : curl_easy_strerror(result));
    transfer.deliverHead();
}

std::string asciiHost(std::string_view host)
{
    char* ascii = nullptr;
    const std::string text(host);
    if (idn2_to_ascii_8z(text.c_str(), &ascii, IDN2_NONTRANSITIONAL) != IDN2_OK || ascii == nullptr) {
        idn2_free(ascii);
        // An address or a name IDNA refuses compares as written.
        return text.find_first_not_of("0123456789.:[]abcdefABCDEF") == std::string::npos ? lower(text) : std::string();
    }
    std::string result = lower(ascii);
    idn2_free(ascii);
    return result;
}

std::string asciiHostUrl(const std::string& url)
{
    const auto schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos)
        return url;
    const std::size_t start = schemeEnd + 3;
    const std::size_t end = std::min(url.find_first_of("/?#", start), url.size());
    const std::string_view authority = std::string_view(url).substr(start, end - start);
    if (std::all_of(authority.begin(), authority.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return url;
    const std::size_t at = authority.rfind('@');
    const std::size_t hostStart = at == std::string_view::npos ? 0 : at + 1;
    // An address literal is ASCII and returned above: a colon here starts the port.
    const std::string_view host = authority.substr(hostStart, authority.find(':', hostStart) - hostStart);
    const std::string ascii = asciiHost(host);
    if (ascii.empty())
        return url; // curl refuses it as it stands
    return url.substr(0, start + hostStart) + ascii + url.substr(start + hostStart + host.size());
}

std::string percentEncode(std::string_view text, std::string_view keep)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '_' || c == '.' || c == '-' || c == '~' || keep.find(c) != std::string_view::npos) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kDigits[byte >> 4]);
            out.push_back(kDigits[byte & 0x0f]);
        }
    }
    return out;
}

} // namespace bridge::ddi
