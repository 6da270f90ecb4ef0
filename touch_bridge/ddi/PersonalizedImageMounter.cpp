#include "ddi/PersonalizedImageMounter.h"

#include "BridgeLog.h"
#include "async/CleanupScope.h"
#include "async/Cancellation.h"
#include "async/Race.h"
#include "ddi/DdiFiles.h"
#include "ddi/PersonalizationRequest.h"
#include "ddi/SigningAnswer.h"

#include "platform/clock.h"
#include "platform/crypto.h"

#include <fmt/format.h>


namespace bridge::ddi {
namespace {

// The image's files are read whole into memory before the upload; a developer image is tens of
// megabytes, so the cap only stops a file that is plainly not one.
constexpr std::size_t kLargestImageFile = std::size_t{1} << 31;

std::string readWholeFile(const std::filesystem::path& path)
{
    try {
        return readSmallFile(path, kLargestImageFile);
    } catch (const std::system_error&) {
        throw BridgeFailure("FileNotFoundError", "Cannot read " + path.string());
    }
}

std::string sha384Of(std::string_view bytes)
{
    platform::crypto::Sha384 hash;
    hash.update(bytes);
    const auto digest = hash.finish();
    if (!digest)
        throw BridgeFailure("ValueError", "SHA-384 is not available");
    return std::string(reinterpret_cast<const char*>(digest->data()), digest->size());
}

bool passesThrough(const std::exception_ptr& failure)
{
    return !prerequisiteCode(failure).empty() || isMounterFailure(failure, "AlreadyMountedError") ||
           isMounterFailure(failure, "MissingManifestError") || isCancellation(failure);
}

std::int64_t lockdownEcid(const BridgeLockdownClient& lockdown)
{
    const plist::Value values = lockdown.allValues();
    const plist::Value* ecid = values.find("UniqueChipID");
    if (ecid == nullptr || ecid->kind() != plist::Value::Integer)
        throw BridgeFailure("ValueError", "The lockdown values lack UniqueChipID.");
    return ecid->integer();
}

} // namespace

std::optional<BridgePrerequisiteError> device_failure(const std::exception_ptr& failure)
{
    const auto mapped = [&](const char* code) {
        return BridgePrerequisiteError(code, "DDI device operation failed (" + failureTypeName(failure) + ").", failure);
    };
    try {
        std::rethrow_exception(failure);
    } catch (const DeviceFailure& error) {
        switch (error.kind()) {
        case DeviceFailureKind::UsbmuxUnavailable: return mapped("apple_usbmux_unavailable");
        case DeviceFailureKind::NotPaired:
        case DeviceFailureKind::QueryProhibited: return mapped("apple_device_not_trusted");
        case DeviceFailureKind::PasscodeProtected: return mapped("apple_device_locked");
        case DeviceFailureKind::DeviceNotFound: return mapped("apple_device_not_found");
        case DeviceFailureKind::DeveloperModeDisabled: return mapped("developer_mode_required");
        case DeviceFailureKind::ConnectionTerminated:
        case DeviceFailureKind::MuxProtocol:
        case DeviceFailureKind::ConnectionFailed: return mapped("apple_connection_lost");
        case DeviceFailureKind::InvalidService: return mapped("developer_image_service_unavailable");
        default: return std::nullopt;
        }
    } catch (...) {
    }
    if (isSystemConnectionError(failure))
        return mapped("apple_connection_lost");
    return std::nullopt;
}

void throwDeviceFailure(const std::exception_ptr& failure)
{
    if (std::optional<BridgePrerequisiteError> mapped = device_failure(failure))
        throw *mapped;
}

std::string failureSummary(const std::exception_ptr& failure)
{
    std::string text = failureText(failure);
    if (text.size() > 180)
        text.resize(180);
    return failureTypeName(failure) + ": " + text;
}

PersonalizedImageMounter::PersonalizedImageMounter(BridgeLockdownClient& lockdown, BridgeLimits limits,
                                                   SigningServer server)
    : lockdown_(lockdown), limits_(std::move(limits)), server_(std::move(server))
{
}

ImageMounterClient& PersonalizedImageMounter::client()
{
    if (!client_)
        throw BridgeFailure("ImageMounterError", "The image mounter is not open");
    return *client_;
}

asio::awaitable<void> PersonalizedImageMounter::open()
{
    const std::string service = kImageMounterService;
    auto connection = co_await lockdown_.start_lockdown_service(service);
    client_ = std::make_unique<ImageMounterClient>(std::move(connection));
}

asio::awaitable<void> PersonalizedImageMounter::close()
{
    if (!client_)
        co_return;
    co_await client_->close();
    client_.reset();
}

void PersonalizedImageMounter::abort()
{
    if (client_)
        client_->connection().abort();
    client_.reset();
}

asio::awaitable<bool> PersonalizedImageMounter::is_image_mounted()
{
    const std::string imageType = kPersonalizedImageType;
    const std::vector<std::string> signatures = co_await client().lookup_image(imageType);
    co_return !signatures.empty();
}

asio::awaitable<plist::Value::ArrayType> PersonalizedImageMounter::copy_devices()
{
    co_return co_await client().copy_devices();
}

asio::awaitable<void> PersonalizedImageMounter::unmount_image()
{
    const std::string mountPath = kDeveloperMountPath;
    co_await client().unmount_image(mountPath);
}

template <typename T>
asio::awaitable<T> PersonalizedImageMounter::_phase(const Phase& phase, const std::function<asio::awaitable<T>()>& operation)
{
    const std::string& status = phase.status;
    const BridgeLimits::Duration limit = phase.limit;
    if (report_status)
        co_await report_status(status);
    platform::Clock& clock = platform::systemClock();
    const auto started = clock.monotonicNow();
    const auto elapsed = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonicNow() - started).count();
    };
    std::exception_ptr failure;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await with_timeout(operation(), limit);
            log::info(fmt::format("DDI phase={} elapsed_ms={}", status, elapsed()));
            co_return;
        } else {
            T result = co_await with_timeout(operation(), limit);
            log::info(fmt::format("DDI phase={} elapsed_ms={}", status, elapsed()));
            co_return result;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    log::info(fmt::format("DDI phase={} elapsed_ms={}", status, elapsed()));
    if (isTimeoutError(failure) && prerequisiteCode(failure).empty())
        throw BridgePrerequisiteError(phase.timeoutCode,
                                      fmt::format("DDI phase {} timed out after {} seconds.", status,
                                                  std::chrono::duration_cast<std::chrono::seconds>(limit).count()),
                                      failure);
    if (passesThrough(failure))
        std::rethrow_exception(failure);
    throwDeviceFailure(failure);
    throw BridgePrerequisiteError(phase.failureCode,
                                  fmt::format("DDI phase {} failed ({}).", status, failureTypeName(failure)), failure);
}

asio::awaitable<std::string> PersonalizedImageMounter::query_personalization_manifest(const std::string& imageDigest)
{
    // Named locals: GCC 12 destroys temporaries of a co_await operand twice.
    const Phase phase{"checking_developer_image_ticket", limits_.ddiService, "developer_image_service_timeout",
                      "developer_image_service_unavailable"};
    const std::function<asio::awaitable<std::string>()> operation = [this, imageDigest]() -> asio::awaitable<std::string> {
        co_return co_await client().query_personalization_manifest(imageDigest);
    };
    co_return co_await _phase(phase, operation);
}

asio::awaitable<std::string> PersonalizedImageMounter::get_manifest_from_tss(const plist::Value& buildManifest)
{
    const Phase phase{"personalizing_developer_image", limits_.tssRequest + limits_.ddiService,
                      "developer_image_tss_timeout", "developer_image_tss_failed"};
    const std::function<asio::awaitable<std::string>()> operation = [this, &buildManifest]() -> asio::awaitable<std::string> {
            plist::Value identifiers;
            std::string nonce;
            const auto readDevice = [this, &identifiers, &nonce]() -> asio::awaitable<void> {
                identifiers = co_await client().query_personalization_identifiers();
                const std::string domain = kDeveloperImageNonceDomain;
                nonce = co_await client().query_nonce(domain);
            };
            try {
                co_await with_timeout(readDevice(), limits_.ddiService);
            } catch (const TimeoutError&) {
                throw BridgePrerequisiteError("developer_image_service_timeout",
                                              "Reading device personalization identifiers timed out.");
            }
            std::string payload;
            try {
                payload = personalization_request(buildManifest, identifiers, lockdownEcid(lockdown_), nonce);
            } catch (const BridgeFailure& error) {
                if (error.typeName() != "ValueError")
                    throw;
                throw BridgePrerequisiteError("developer_image_download_incompatible",
                                              "The DDI build manifest does not support this device.",
                                              std::current_exception());
            }
            const std::vector<std::string> ticketKeys{std::string(kImg4TicketKey)};
            const std::function<void(const std::string&)> logLine = [](const std::string& line) { log::info(line); };
            co_return co_await request_ticket(server_, payload, ticketKeys, limits_, logLine);
    };
    co_return co_await _phase(phase, operation);
}

asio::awaitable<void> PersonalizedImageMounter::upload_image(const std::string& image, const std::string& manifest)
{
    const Phase phase{"uploading_developer_image", limits_.ddiUpload, "developer_image_upload_timeout",
                      "developer_image_upload_failed"};
    const std::function<asio::awaitable<void>()> operation = [this, &image, &manifest]() -> asio::awaitable<void> {
        const std::string imageType = kPersonalizedImageType;
        co_await client().upload_image(imageType, image, manifest);
    };
    co_await _phase(phase, operation);
}

asio::awaitable<void> PersonalizedImageMounter::mount_image(const std::string& manifest, const std::string& trustCache)
{
    const Phase phase{"activating_developer_image", limits_.ddiMountCommand, "developer_image_mount_timeout",
                      "developer_image_mount_failed"};
    const std::function<asio::awaitable<void>()> operation = [this, &manifest, &trustCache]() -> asio::awaitable<void> {
        const std::string imageType = kPersonalizedImageType;
        co_await client().mount_image(imageType, manifest, trustCache);
    };
    co_await _phase(phase, operation);
}

asio::awaitable<void> PersonalizedImageMounter::mount(const std::filesystem::path& image,
                                                      const std::filesystem::path& buildManifest,
                                                      const std::filesystem::path& trustCache)
{
    const std::string imageBytes = readWholeFile(image);
    const std::string trustCacheBytes = readWholeFile(trustCache);
    const plist::Value manifest = plist::parseAny(readWholeFile(buildManifest));
    std::string ticket;
    bool stored = false;
    try {
        const std::string digest = sha384Of(imageBytes);
        ticket = co_await query_personalization_manifest(digest);
        stored = true;
    } catch (const BridgeFailure& error) {
        if (error.typeName() != "MissingManifestError")
            throw;
    }
    if (!stored)
        ticket = co_await get_manifest_from_tss(manifest);
    co_await upload_image(imageBytes, ticket);
    co_await mount_image(ticket, trustCacheBytes);
}

asio::awaitable<void> bounded_mounter(PersonalizedImageMounter& mounter, const BridgeLimits& limits,
                                      const std::function<asio::awaitable<void>()>& body)
{
    try {
        co_await with_timeout(mounter.open(), limits.ddiService);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        mounter.abort();
        if (isCancellation(failure) || !prerequisiteCode(failure).empty())
            throw;
        if (isTimeoutError(failure))
            throw BridgePrerequisiteError("developer_image_service_timeout", "Opening the image-mounter service timed out.",
                                          failure);
        throwDeviceFailure(failure);
        throw BridgePrerequisiteError("developer_image_service_unavailable",
                                      "Opening the image-mounter service failed (" + failureTypeName(failure) + ").",
                                      failure);
    }
    std::exception_ptr failure;
    try {
        co_await body();
    } catch (...) {
        failure = std::current_exception();
    }
    CleanupScope scope;
    BRIDGE_BEGIN_CLEANUP(scope);
    try {
        co_await scope.finish(with_timeout(mounter.close(), limits.ddiMounterClose));
    } catch (const std::exception& error) {
        log::warning(std::string("DDI service cleanup failed: ") + error.what());
        mounter.abort();
    }
    if (mounter.isOpen()) {
        // The close was cancelled or left unfinished: nothing may stay open.
        mounter.abort();
    }
    if (failure)
        std::rethrow_exception(failure);
    scope.leave();
}

} // namespace bridge::ddi
