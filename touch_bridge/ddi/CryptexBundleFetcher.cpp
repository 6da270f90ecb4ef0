#include "ddi/CryptexBundleFetcher.h"

#include "BridgeErrors.h"
#include "BridgeLog.h"
#include "ddi/CryptexBundle.h"
#include "ddi/DdiDigests.h"
#include "ddi/DdiFiles.h"
#include "ddi/DdiHttp.h"

#include "platform/durable_file.h"

#include <fmt/format.h>

#include <chrono>
#include <system_error>

namespace bridge::ddi {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The download's own failures; the type name is the short name of the failure's kind.
class CryptexDownloadError : public BridgeFailure {
public:
    explicit CryptexDownloadError(const std::string& cause) : BridgeFailure("CryptexDownloadError", cause) {}
};

class CryptexTimeBudget : public BridgeFailure {
public:
    CryptexTimeBudget() : BridgeFailure("TimeoutError", "Cryptex download time budget expired") {}
};

std::chrono::milliseconds milliseconds(Clock::duration duration)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration);
}

class PartReceiver : public HttpReceiver {
public:
    PartReceiver(const CryptexPinnedFile& pinned, const fs::path& part, Clock::time_point deadline,
                 const std::atomic<bool>& cancelled)
        : pinned_(pinned), part_(part), deadline_(deadline), cancelled_(cancelled)
    {
    }

    void onHead(const HttpResponseHead& head) override
    {
        if (head.status < 200 || head.status > 299)
            throw CryptexDownloadError(fmt::format("Cryptex download answered HTTP {}", head.status));
        if (auto error = file_.createExclusive(part_))
            throw std::system_error(error, part_.string());
    }

    bool onBody(std::span<const std::uint8_t> piece) override
    {
        bytes_ += static_cast<std::int64_t>(piece.size());
        if (bytes_ > pinned_.size)
            throw CryptexDownloadError("Cryptex download exceeds pinned size");
        sha256_.update(piece);
        if (auto error = file_.write(std::as_bytes(piece)))
            throw std::system_error(error, part_.string());
        return true;
    }

    void check() override
    {
        if (cancelled_)
            throwCancelledFetch();
        if (Clock::now() >= deadline_)
            throw CryptexTimeBudget();
    }

    void finish()
    {
        if (auto error = file_.syncAndClose())
            throw std::system_error(error, part_.string());
        const auto digest = sha256_.finish();
        if (bytes_ != pinned_.size || !digest || toHex(*digest) != pinned_.sha256)
            throw CryptexDownloadError("Cryptex download size/hash mismatch");
    }

    [[noreturn]] static void throwCancelledFetch()
    {
        throw BridgeFailure("CancelledError", "The cryptex download was cancelled");
    }

private:
    const CryptexPinnedFile& pinned_;
    const fs::path& part_;
    Clock::time_point deadline_;
    const std::atomic<bool>& cancelled_;
    std::int64_t bytes_ = 0;
    platform::crypto::Sha256 sha256_;
    platform::durable_file::OutputFile file_;
};

bool cachedFileMatches(const fs::path& file, const CryptexPinnedFile& pinned)
{
    std::error_code error;
    const auto size = fs::file_size(file, error);
    if (error || static_cast<std::int64_t>(size) != pinned.size || pinned.sha256.empty())
        return false;
    try {
        return sha256File(file) == pinned.sha256;
    } catch (const std::exception&) {
        return false;
    }
}

void downloadOnce(const CryptexFetch& fetch, const CryptexPinnedFile& pinned, const std::string& url,
                  Clock::time_point deadline, const std::atomic<bool>& cancelled)
{
    fs::path part;
    const RemoveOnExit removePart{part};
    do {
        part = fetch.cacheFolder / (pinned.name + "." + randomHex(8) + ".part");
    } while (fs::exists(part));
    HttpRequest request;
    request.url = url;
    request.headers = {"Accept: application/vnd.github.raw+json", "Accept-Encoding: identity",
                       "User-Agent: UsbTouchBridge/1.0"};
    request.environmentProxy = true;
    request.followRedirects = false;
    request.connectTimeout = milliseconds(fetch.limits.cryptexDownloadConnect);
    request.readTimeout = milliseconds(fetch.limits.cryptexDownloadRead);
    request.caFile = fetch.settings.caFile;
    PartReceiver receiver(pinned, part, deadline, cancelled);
    httpGet(request, receiver);
    receiver.finish();
    fs::rename(part, fetch.cacheFolder / pinned.name);
}

void downloadFile(const CryptexFetch& fetch, const CryptexPinnedFile& pinned, Clock::time_point deadline,
                  const std::atomic<bool>& cancelled)
{
    const std::vector<std::string> urls = cryptexFileUrls(fetch.settings, pinned.name);
    for (std::size_t i = 0; i < urls.size(); ++i) {
        try {
            downloadOnce(fetch, pinned, urls[i], deadline, cancelled);
            return;
        } catch (const CryptexTimeBudget&) {
            throw;
        } catch (const std::exception&) {
            if (cancelled || i + 1 == urls.size())
                throw;
            log::warning("Cryptex DDI raw download unavailable or invalid; trying the pinned GitHub API asset.");
        }
    }
}

// Creates the cache folder with its parents; those it creates are the user's alone.
void createPrivateFolders(const fs::path& folder)
{
    fs::path built;
    for (const fs::path& part : folder) {
        built /= part;
        if (fs::create_directory(built))
            fs::permissions(built, fs::perms::owner_all, fs::perm_options::replace);
    }
}

} // namespace

std::vector<std::string> cryptexFileUrls(const DdiSettings& settings, const std::string& file)
{
    const std::string path = fmt::format("{}/{}", kCryptexRepositoryFolder, file);
    const std::string& revision = settings.cryptex.revision;
    return {fmt::format("https://{}/{}/{}/{}/{}", settings.rawHost, settings.owner, settings.repository, revision, path),
            fmt::format("https://{}/repos/{}/{}/contents/{}?ref={}", settings.apiHost, settings.owner,
                        settings.repository, path, revision)};
}

fs::path fetch_cryptex_bundle(const CryptexFetch& fetch, const std::atomic<bool>& cancelled)
{
    const CryptexPins& pins = fetch.settings.cryptex;
    std::error_code missing;
    if (!fetch.besideProgram.empty() && fs::is_directory(fetch.besideProgram, missing)) {
        try {
            validate_cryptex_bundle(fetch.besideProgram, pins);
            return fetch.besideProgram;
        } catch (const BridgePrerequisiteError&) {
            log::warning("Bundled Cryptex DDI failed validation; using verified cache/download.");
        }
    }
    try {
        if (fetch.cacheFolder.empty() || !fetch.settings.hasRepository() || pins.revision.empty())
            throw CryptexDownloadError("No cryptex cache folder or download source is configured");
        createPrivateFolders(fetch.cacheFolder);
        const Clock::time_point deadline = Clock::now() + fetch.limits.cryptexDownload;
        for (const CryptexPinnedFile& pinned : pins.files) {
            if (cachedFileMatches(fetch.cacheFolder / pinned.name, pinned))
                continue;
            downloadFile(fetch, pinned, deadline, cancelled);
        }
    } catch (const CryptexTimeBudget&) {
        throw BridgePrerequisiteError("developer_image_download_timeout",
                                      "Cryptex DDI download exceeded its total time budget.", std::current_exception());
    } catch (const std::exception&) {
        const std::exception_ptr failure = std::current_exception();
        throw BridgePrerequisiteError("developer_image_download_failed",
                                      "Cryptex DDI download failed (" + failureTypeName(failure) + ").", failure);
    }
    validate_cryptex_bundle(fetch.cacheFolder, pins);
    return fetch.cacheFolder;
}

} // namespace bridge::ddi
