#include "ddi/CryptexImagePreparation.h"

#include "BridgeLog.h"
#include "async/Cancellation.h"
#include "async/CleanupScope.h"
#include "ddi/CryptexChannels.h"
#include "ddi/PersonalizationRequest.h"
#include "ddi/PersonalizedImageMounter.h"
#include "ddi/WorkerHandOff.h"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <fmt/format.h>

#include <optional>

namespace bridge::ddi {
namespace {

// GCC 12 cannot take a string literal as a by-value argument inside a co_await: named texts.
const std::string kServiceTimeout = "developer_image_service_timeout";
const std::string kUploadTimeout = "developer_image_upload_timeout";
const std::string kDownloading = "downloading_developer_image";
const std::string kPersonalizing = "personalizing_developer_image";
const std::string kUploading = "uploading_developer_image";
const std::string kVerifying = "verifying_developer_image";

asio::awaitable<std::optional<std::string>> developerCryptexVersion(CryptexDeviceService& service,
                                                                    const std::string& identifier,
                                                                    const BridgeLimits& limits)
{
    const std::vector<InstalledCryptex> installed =
        co_await _cryptex_operation(service.installed(), limits.cryptexRequest, kServiceTimeout);
    for (const InstalledCryptex& cryptex : installed) {
        if (cryptex.identifier == identifier)
            co_return cryptex.version;
    }
    co_return std::nullopt;
}

asio::awaitable<std::filesystem::path> fetchedBundle(const CryptexPreparation& preparation)
{
    if (!preparation.fetchBundle)
        throw BridgePrerequisiteError("developer_image_download_failed", "Cryptex DDI download failed (NoSource).");
    const std::function<std::filesystem::path(const std::atomic<bool>&)> work = preparation.fetchBundle;
    const auto cancelled = std::make_shared<std::atomic<bool>>(false);
    // The fetch keeps its own total limit; the wait gives it the status hand-off on top.
    try {
        co_return co_await runOnWorker(work, preparation.limits.cryptexDownload + preparation.limits.ddiStatusHandOff,
                                       cancelled);
    } catch (const TimeoutError&) {
        throw BridgePrerequisiteError("developer_image_download_timeout",
                                      "Cryptex DDI download exceeded its total time budget.", std::current_exception());
    }
}

asio::awaitable<std::string> prepareOnOwner(CryptexRsd& owner, CryptexClient& client,
                                            const CryptexPreparation& preparation, const CryptexStatusReporter& report)
{
    const BridgeLimits& limits = preparation.limits;
    const auto status = [&report](const std::string& code) -> asio::awaitable<void> {
        if (report)
            co_await report(code);
    };
    const std::unique_ptr<CryptexDeviceService> service = client.serviceOn(owner);
    const std::string identifier = client.developerCryptexIdentifier();
    // An installed developer cryptex is never replaced: its nonce stays, nothing is uninstalled.
    if (auto version = co_await developerCryptexVersion(*service, identifier, limits))
        co_return *version;

    co_await status(kDownloading);
    const std::filesystem::path folder = co_await fetchedBundle(preparation);
    const CryptexAssets assets = loadCryptexAssets(folder);

    co_await status(kPersonalizing);
    const plist::Value identifiers = co_await _cryptex_operation(service->personalizationIdentifiers(),
                                                                 limits.cryptexRequest, kServiceTimeout);
    const std::string nonce = co_await _cryptex_operation(service->nonce(assets.nonceDomain), limits.cryptexRequest,
                                                          kServiceTimeout);
    const std::string request = cryptex_personalization_request(assets.buildIdentity, identifiers, nonce);
    const std::function<void(const std::string&)> logLine = [](const std::string& line) { log::info(line); };
    const std::vector<std::string> ticketKeys{"Cryptex1,Ticket", "ApImg4Ticket"};
    const std::string ticket = co_await request_ticket(preparation.signingServer, request, ticketKeys, limits, logLine);

    co_await status(kUploading);
    co_await _cryptex_operation(service->install(assets, ticket), limits.cryptexInstall, kUploadTimeout);

    co_await status(kVerifying);
    asio::steady_timer pause(co_await asio::this_coro::executor);
    for (int look = 0; look < 3; ++look) {
        if (look > 0) {
            pause.expires_after(limits.ddiVerifyPause);
            co_await pause.async_wait(asio::use_awaitable);
        }
        if (auto version = co_await developerCryptexVersion(*service, identifier, limits)) {
            log::info(fmt::format("Cryptex DDI prepared version={}", *version));
            co_return *version;
        }
    }
    throw BridgePrerequisiteError("developer_image_verification_failed",
                                  "Cryptex install returned without a published DDI inventory entry.");
}

} // namespace

asio::awaitable<std::string> prepare_cryptex_ddi(CryptexRsdConnection& rsd, CryptexClient& client,
                                                 const CryptexPreparation& preparation,
                                                 const CryptexStatusReporter& report)
{
    if (!rsd.services().contains(client.serviceName()))
        throw BridgePrerequisiteError("developer_image_service_unavailable",
                                      "The device did not advertise the Cryptex DDI service.");
    CryptexRsd owner(rsd, preparation.limits.cryptexClose);
    std::string version;
    std::exception_ptr failure;
    try {
        version = co_await prepareOnOwner(owner, client, preparation, report);
    } catch (...) {
        failure = std::current_exception();
    }
    CleanupScope scope;
    BRIDGE_BEGIN_CLEANUP(scope);
    co_await scope.finish(owner.close());
    if (failure) {
        if (isCancellation(failure) || !prerequisiteCode(failure).empty())
            std::rethrow_exception(failure);
        throwDeviceFailure(failure);
        throw BridgePrerequisiteError("developer_image_mount_failed",
                                      "Cryptex DDI preparation failed (" + failureTypeName(failure) + ").", failure);
    }
    scope.leave();
    co_return version;
}

} // namespace bridge::ddi
