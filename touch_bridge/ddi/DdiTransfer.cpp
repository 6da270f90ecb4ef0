#include "ddi/DdiTransfer.h"

#include "BridgeErrors.h"
#include "BridgeLog.h"
#include "ddi/DdiDigests.h"
#include "ddi/DdiFiles.h"

#include "platform/durable_file.h"
#include "platform/standard_streams.h"
#include "platform/url.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace bridge::ddi {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

void failDdi(const std::string& code, const std::string& message, std::exception_ptr cause)
{
    throw BridgePrerequisiteError(code, message, cause);
}

namespace {

milliseconds toMilliseconds(Clock::duration duration)
{
    return std::chrono::duration_cast<milliseconds>(duration);
}

std::string hostOf(const std::string& url)
{
    const auto parts = platform::url::crack(url);
    return parts ? parts->host : std::string();
}

bool isCacheErrno(int value)
{
    return value == EACCES || value == EPERM || value == ENOSPC || value == EROFS || value == EDQUOT;
}

} // namespace

bool isRateLimited(const HttpResponseHead& head)
{
    const std::string* remaining = head.header("x-ratelimit-remaining");
    return (head.status == 403 || head.status == 429) && remaining != nullptr && *remaining == "0";
}

std::int64_t parseContentLength(const HttpResponseHead& head)
{
    const std::string* text = head.header("content-length");
    if (text == nullptr)
        return -1;
    std::int64_t value = 0;
    const std::string trimmedText = trimmed(*text);
    const char* end = trimmedText.data() + trimmedText.size();
    const auto [stop, error] = std::from_chars(trimmedText.data(), end, value);
    if (trimmedText.empty() || error != std::errc() || stop != end)
        throw HttpTransportError("InvalidHeader", "invalid Content-Length");
    if (value < 0)
        throw HttpTransportError("InvalidHeader", "negative Content-Length");
    return value;
}

void validateDdiSourceResponse(const PersonalizedDdiDownloadSource& source, const std::string& requestedUrl,
                               const HttpResponseHead& head)
{
    const auto final = platform::url::crack(head.finalUrl);
    const std::string requested = asciiHost(hostOf(requestedUrl));
    if (!final || final->scheme != "https" || requested.empty() || asciiHost(final->host) != requested)
        failDdi("developer_image_download_failed",
                source.name + " did not retain its trusted HTTPS endpoint: redirected to a different host.");
}

namespace {

// Streams one asset into its partial file.
class AssetReceiver : public HttpReceiver {
public:
    AssetReceiver(const PersonalizedDdiDownloadSource& source, const PersonalizedDdiAsset& asset,
                  const fs::path& destination, std::string url, CancelCheck check)
        : source_(source), asset_(asset), destination_(destination), url_(std::move(url)),
          check_(std::move(check)), digests_(asset.size)
    {
    }

    void onHead(const HttpResponseHead& head) override
    {
        validateDdiSourceResponse(source_, url_, head);
        if (isRateLimited(head))
            failDdi("developer_image_download_rate_limited",
                    source_.name + " rate-limited the Personalized DDI download.");
        if (head.status != 200)
            failDdi("developer_image_download_failed",
                    fmt::format("{} returned HTTP {} for {}.", source_.name, head.status, asset_.local_name));
        const std::int64_t length = parseContentLength(head);
        if (length >= 0 && length != asset_.size)
            failDdi("developer_image_download_integrity_failed",
                    source_.name + " returned an unexpected size for " + asset_.local_name + ".");
        if (auto error = file_.createExclusive(destination_))
            throw std::system_error(error, destination_.string());
    }

    bool onBody(std::span<const std::uint8_t> piece) override
    {
        bytes_ += static_cast<std::int64_t>(piece.size());
        if (bytes_ > asset_.size)
            failDdi("developer_image_download_integrity_failed",
                    source_.name + " exceeded the pinned size for " + asset_.local_name + ".");
        digests_.update(piece);
        if (auto error = file_.write(std::as_bytes(piece)))
            throw std::system_error(error, destination_.string());
        return true;
    }

    void check() override { check_(); }

    void finish()
    {
        if (auto error = file_.syncAndClose())
            throw std::system_error(error, destination_.string());
        const std::string sha256 = digests_.sha256Hex();
        const bool good = bytes_ == asset_.size && digests_.gitBlobHex() == asset_.blob_id
            && (!asset_.sha256 || *asset_.sha256 == sha256);
        if (!good)
            failDdi("developer_image_download_integrity_failed",
                    fmt::format("{} failed Git blob/SHA-256 verification for {} (sha256={}).", source_.name,
                                asset_.local_name, sha256));
    }

    std::int64_t bytes() const { return bytes_; }

private:
    const PersonalizedDdiDownloadSource& source_;
    const PersonalizedDdiAsset& asset_;
    const fs::path& destination_;
    std::string url_;
    CancelCheck check_;
    DdiStreamDigests digests_;
    platform::durable_file::OutputFile file_;
    std::int64_t bytes_ = 0;
};

} // namespace

void checkDdiProbeHead(const HttpResponseHead& head, const PersonalizedDdiAsset& asset, std::int64_t sample)
{
    const std::int64_t length = parseContentLength(head);
    if (head.status == 200) {
        if (length >= 0 && length != asset.size)
            throw HttpTransportError("ProbeFailed", "unexpected length");
    } else if (head.status == 206) {
        std::string range = head.header("content-range") ? *head.header("content-range") : std::string();
        std::transform(range.begin(), range.end(), range.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (range != fmt::format("bytes 0-{}/{}", sample - 1, asset.size) || (length >= 0 && length != sample))
            throw HttpTransportError("ProbeFailed", "unexpected range");
    } else {
        throw HttpTransportError("ProbeFailed", "unexpected status");
    }
}

namespace {

// Reads a sample of an asset and times it.
class ProbeReceiver : public HttpReceiver {
public:
    ProbeReceiver(const PersonalizedDdiDownloadSource& source, const PersonalizedDdiAsset& asset, std::string url,
                  std::int64_t sample, SteadyTime deadline)
        : source_(source), asset_(asset), url_(std::move(url)), sample_(sample), deadline_(deadline)
    {
    }

    void onHead(const HttpResponseHead& head) override
    {
        validateDdiSourceResponse(source_, url_, head);
        checkDdiProbeHead(head, asset_, sample_);
    }

    bool onBody(std::span<const std::uint8_t> piece) override
    {
        received_ += static_cast<std::int64_t>(piece.size());
        return received_ < sample_;
    }

    void check() override
    {
        if (Clock::now() >= deadline_)
            throw TimeoutError("probe deadline");
    }

    bool complete() const { return received_ >= sample_; }

private:
    const PersonalizedDdiDownloadSource& source_;
    const PersonalizedDdiAsset& asset_;
    std::string url_;
    std::int64_t sample_;
    SteadyTime deadline_;
    std::int64_t received_ = 0;
};

} // namespace

void downloadPersonalizedDdiAsset(const DdiNetwork& network, const PersonalizedDdiDownloadSource& source,
                                  const PersonalizedDdiAsset& asset, const fs::path& destination,
                                  std::optional<SteadyTime> deadline, const CancelCheck& cancelCheck)
{
    const BridgeLimits& limits = network.limits;
    const auto started = Clock::now();
    const Clock::duration remaining = deadline
        ? std::max<Clock::duration>(*deadline - started, milliseconds(100))
        : limits.ddiReadWithoutDeadline;
    HttpRequest request;
    request.url = ddiAssetUrl(network.settings, network.configuredReference, source, asset);
    request.headers = ddiSourceHeaders(source);
    request.proxy = source.proxy;
    request.connectTimeout = toMilliseconds(std::min(limits.ddiConnect, remaining));
    request.readTimeout = toMilliseconds(deadline ? std::min({limits.ddiReadWithoutDeadline, remaining, limits.ddiConnect})
                                                  : limits.ddiReadWithoutDeadline);
    request.readSize = kChunkBytes;
    request.caFile = network.settings.caFile;
    const auto progress = [&cancelCheck, deadline] {
        cancelCheck();
        if (deadline && Clock::now() >= *deadline)
            failDdi("developer_image_download_timeout", "DDI source time budget expired.");
    };
    AssetReceiver receiver(source, asset, destination, request.url, progress);
    struct TransferLog {
        const PersonalizedDdiAsset& asset;
        const PersonalizedDdiDownloadSource& source;
        const AssetReceiver& receiver;
        SteadyTime started;
        ~TransferLog()
        {
            log::info(fmt::format("DDI source transfer asset={} source={} bytes={} elapsed_ms={}", asset.local_name,
                                  source.name, receiver.bytes(), toMilliseconds(Clock::now() - started).count()));
        }
    } transferLog{asset, source, receiver, started};
    try {
        httpGet(request, receiver);
        receiver.finish();
    } catch (const BridgePrerequisiteError&) {
        throw;
    } catch (const std::system_error& error) {
        if (isCacheErrno(error.code().value()) && error.code().category() == std::generic_category())
            failDdi("developer_image_cache_failed", "Unable to write the DDI cache; check disk space and write access.",
                    std::current_exception());
        failDdi("developer_image_download_failed",
                fmt::format("{} could not download {}: {}.", source.name, asset.local_name,
                            failureTypeName(std::current_exception())),
                std::current_exception());
    } catch (const std::exception&) {
        failDdi("developer_image_download_failed",
                fmt::format("{} could not download {}: {}.", source.name, asset.local_name,
                            failureTypeName(std::current_exception())),
                std::current_exception());
    }
}

std::optional<double> probePersonalizedDdiSource(const DdiNetwork& network, const PersonalizedDdiDownloadSource& source,
                                                 const PersonalizedDdiAsset& asset)
{
    try {
        const std::int64_t sample = std::min<std::int64_t>(asset.size, static_cast<std::int64_t>(kProbeBytes));
        const auto started = Clock::now();
        HttpRequest request;
        request.url = ddiAssetUrl(network.settings, network.configuredReference, source, asset);
        request.headers = ddiSourceHeaders(source);
        request.headers.push_back(fmt::format("Range: bytes=0-{}", sample - 1));
        request.proxy = source.proxy;
        request.connectTimeout = toMilliseconds(network.limits.ddiProbeConnect);
        request.readTimeout = toMilliseconds(network.limits.ddiProbeRead);
        request.readSize = kSmallReadBytes;
        request.caFile = network.settings.caFile;
        ProbeReceiver receiver(source, asset, request.url, sample, started + network.limits.ddiThroughputWindow);
        httpGet(request, receiver);
        if (!receiver.complete())
            return std::nullopt;
        const double seconds = std::max(0.001, std::chrono::duration<double>(Clock::now() - started).count());
        return static_cast<double>(sample) / seconds;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

namespace {

// What the caller and its detached probe threads share; the last one out frees it.
struct ProbeBoard {
    std::mutex mutex;
    std::condition_variable finishedOne;
    std::vector<std::optional<double>> results;
    std::size_t finished = 0;

    void settle(std::size_t index, std::optional<double> result)
    {
        const std::lock_guard lock(mutex);
        results[index] = result;
        ++finished;
        finishedOne.notify_all();
    }
};

// A probe that fails in any way gives no measurement.
std::optional<double> measureQuietly(const DdiMeasurement& measure, const PersonalizedDdiDownloadSource& source) noexcept
{
    try {
        const std::optional<double> value = measure(source);
        if (value)
            return *value;
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace

std::vector<std::pair<PersonalizedDdiDownloadSource, double>>
measureDdiSources(const DdiSources& sources, DdiMeasurement measure, Clock::duration window)
{
    auto board = std::make_shared<ProbeBoard>();
    board->results.resize(sources.size());
    const auto windowEnd = Clock::now() + window;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        try {
            std::thread([board, i, source = sources[i], measure] {
                platform::stdio::nameCurrentThread("tavrin-ddi-probe");
                board->settle(i, measureQuietly(measure, source));
            }).detach();
        } catch (const std::system_error&) {
            board->settle(i, std::nullopt); // no thread for this one: unmeasured
        }
    }
    std::unique_lock lock(board->mutex);
    board->finishedOne.wait_until(lock, windowEnd, [&] { return board->finished == sources.size(); });
    std::vector<std::pair<PersonalizedDdiDownloadSource, double>> measured;
    for (std::size_t i = 0; i < sources.size(); ++i)
        if (board->results[i])
            measured.emplace_back(sources[i], *board->results[i]);
    std::stable_sort(measured.begin(), measured.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return measured;
}

} // namespace bridge::ddi
