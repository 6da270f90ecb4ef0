// The developer environment a HID session needs: Developer Mode on, and a personalized developer
// image mounted (operator bundles first, then the automatic fetch, a refused download recorded
// and replaced once). One budget covers a first connect's preparation, its HID-service retries
// and a refresh; every recovery attempt gets a fresh one.
#include "session/TouchSession.h"

#include "BridgeErrors.h"
#include "BridgeLog.h"
#include "async/Cancellation.h"
#include "async/CloseQuietly.h"
#include "async/Race.h"
#include "ddi/DdiCache.h"
#include "ddi/DdiDigests.h"
#include "ddi/DdiRejection.h"
#include "ddi/PersonalizedImageMounter.h"
#include "ddi/WorkerHandOff.h"
#include "oneshot/DeveloperModeQueries.h"
#include "session/JsonFields.h"

#include "platform/environment.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
#include <future>
#include <set>

// GCC 12 pairs a coroutine frame's sized delete with the wrong allocation (a false positive).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace bridge {
namespace {

using Json = nlohmann::ordered_json;

const std::set<std::string>& candidateImageCodes()
{
    static const std::set<std::string> codes = {"developer_image_mount_failed", "developer_image_tss_rejected",
                                                "developer_image_bundle_invalid",
                                                "developer_image_download_incompatible"};
    return codes;
}

std::string causeType(const std::exception_ptr& failure)
{
    const std::exception_ptr cause = failureCause(failure);
    return cause ? failureTypeName(cause) : std::string();
}

int iosMajor(const std::string& version)
{
    const std::string head = version.substr(0, version.find('.'));
    if (head.empty() || head.find_first_not_of("0123456789") != std::string::npos || head.size() > 6)
        return 0;
    return std::stoi(head);
}

std::string productVersion(const BridgeLockdownClient& lockdown)
{
    const plist::Value values = lockdown.allValues();
    const plist::Value* version = values.find("ProductVersion");
    return version == nullptr ? std::string() : version->textOr("");
}

std::string expandHome(const std::string& path)
{
    if (path.starts_with("~")) {
        if (const std::optional<std::string> home = platform::env::get("HOME"))
            return *home + path.substr(1);
    }
    return path;
}

// One folder is "the same" when it is one directory (device and inode): names on Linux are
// case-sensitive, so no comparison of letters.
std::optional<std::pair<dev_t, ino_t>> folderIdentity(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return std::make_pair(info.st_dev, info.st_ino);
}

bool isImageCode(const std::exception_ptr& failure)
{
    return candidateImageCodes().contains(prerequisiteCode(failure));
}

} // namespace

const ddi::DeveloperImageEnvironment& TouchSession::developerImage() const
{
    if (!developerImage_)
        throw BridgeFailure("ModeUnavailableError", "The developer image preparation is not part of this build");
    return *developerImage_;
}

asio::awaitable<void> TouchSession::_preflight_developer_environment(BridgeLockdownClient& lockdown)
{
    co_await _preflight_developer_environment(lockdown, false);
}

asio::awaitable<void> TouchSession::_preflight_developer_environment(BridgeLockdownClient& lockdown, bool usb_preparation)
{
    const auto& environment = developerImage();
    if (!_ddi_deadline || _recovering)
        _ddi_deadline = clock_->monotonicNow() + environment.limits.ddiPrepare;
    const auto remaining = std::max(TouchSessionLimits::Duration::zero(), *_ddi_deadline - clock_->monotonicNow());
    try {
        co_await with_timeout(_prepare_developer_environment(lockdown, usb_preparation), remaining);
    } catch (const TimeoutError&) {
        throw BridgePrerequisiteError("developer_image_prepare_timeout",
                                      "DDI preparation exceeded its total time budget.");
    }
}

asio::awaitable<void> TouchSession::_prepare_developer_environment(BridgeLockdownClient& lockdown, bool usb_preparation)
{
    const auto& environment = developerImage();
    const bool wireless = transport_mode == "wireless";
    co_await _emit_status("checking_developer_environment");
    co_await _trace("developer_mode_query_start", jsonFields("phase", "developer_mode"));
    bool enabled = false;
    std::exception_ptr failure;
    try {
        enabled = co_await with_timeout(get_developer_mode_enabled(lockdown), environment.limits.ddiInventory);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (isCancellation(failure))
            std::rethrow_exception(failure);
        const std::string kind = failureTypeName(failure);
        if (isDeviceFailureOf(failure, DeviceFailureKind::NotPaired) ||
            isDeviceFailureOf(failure, DeviceFailureKind::QueryProhibited)) {
            co_await _trace("developer_mode_query_rejected", jsonFields("phase", "developer_mode", "error_type", kind,
                                                                        "cause_type", causeType(failure)));
            throw BridgePrerequisiteError("apple_device_not_trusted",
                                          "The iPhone has not trusted this Linux host. Unlock the device and tap Trust, "
                                          "then reconnect the USB cable.",
                                          failure);
        }
        if (isTimeoutError(failure)) {
            co_await _trace("developer_mode_query_timeout", jsonFields("phase", "developer_mode", "error_type", kind));
            throw BridgePrerequisiteError("developer_mode_check_timeout",
                                          "The device did not answer the Developer Mode query in time.", failure);
        }
        co_await _trace("developer_mode_query_failed", jsonFields("phase", "developer_mode", "error_type", kind,
                                                                  "cause_type", causeType(failure)));
        ddi::throwDeviceFailure(failure);
        throw BridgePrerequisiteError("developer_mode_check_failed",
                                      "Unable to query Developer Mode status: " + ddi::failureSummary(failure), failure);
    }
    co_await _trace("developer_mode_query_complete", jsonFields("phase", "developer_mode", "mode_enabled", enabled));

    if (!enabled) {
        if (!wireless && !usb_preparation) {
            co_await _reveal_developer_mode(lockdown);
            throw BridgeUserActionRequired("developer_mode_revealed",
                                           "The device accepted the request to show Developer Mode in Settings. "
                                           "Enable it under Privacy & Security, restart and confirm on the device, "
                                           "then retry.");
        }
        throw BridgePrerequisiteError("developer_mode_required",
                                      "Developer Mode must be enabled on the device before USB control can start.");
    }

    _ddi_uses_cryptex = iosMajor(productVersion(lockdown)) == 27;
    if (_ddi_uses_cryptex) {
        _ddi_was_mounted = false;
        if (wireless && !usb_preparation)
            co_return;
        if (!_ddi_personalized_fallback) {
            std::exception_ptr cryptex;
            try {
                co_await _prepare_cryptex_ddi(lockdown);
                co_return;
            } catch (...) {
                cryptex = std::current_exception();
            }
            static const std::set<std::string> fallback = {
                "developer_image_mount_failed", "developer_image_tss_rejected", "developer_image_bundle_invalid",
                "developer_image_service_unavailable", "developer_image_download_incompatible"};
            const std::string code = prerequisiteCode(cryptex);
            if (!fallback.contains(code))
                std::rethrow_exception(cryptex);
            co_await warn("developer_image_cryptex_fallback",
                          "Cryptex preparation failed (" + code + "); trying Personalized DDI.");
        }
    }

    try {
        _ddi_was_mounted = co_await _is_personalized_ddi_mounted(lockdown, environment);
    } catch (const BridgePrerequisiteError& error) {
        if (error.code() != "developer_mode_required")
            throw;
        throw BridgePrerequisiteError("developer_mode_required",
                                      "Developer Mode must be enabled on the device before USB control can start.",
                                      std::current_exception());
    }
    if (!_ddi_was_mounted)
        co_await _mount_personalized_ddi(lockdown, std::nullopt);
    if (_ddi_uses_cryptex)
        _ddi_personalized_fallback = true;
}

asio::awaitable<void> TouchSession::_reveal_developer_mode(BridgeLockdownClient& lockdown)
{
    const auto& environment = developerImage();
    bool success = false;
    std::exception_ptr failure;
    try {
        success = co_await with_timeout(reveal_developer_mode(lockdown, limits_.lockdownCleanup),
                                        environment.limits.ddiInventory);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (isCancellation(failure))
            std::rethrow_exception(failure);
        if (isTimeoutError(failure))
            throw BridgePrerequisiteError("developer_mode_reveal_timeout", "The Developer Mode reveal request timed out.",
                                          failure);
        if (!isDeviceFailureOf(failure, DeviceFailureKind::InvalidService))
            ddi::throwDeviceFailure(failure);
        throw BridgePrerequisiteError("developer_mode_reveal_failed", "Unable to reveal the Developer Mode toggle.",
                                      failure);
    }
    if (!success)
        throw BridgePrerequisiteError("developer_mode_reveal_failed",
                                      "The device rejected the Developer Mode reveal request.");
}

asio::awaitable<bool> TouchSession::_query_personalized_ddi_inventory(BridgeLockdownClient& lockdown,
                                                                      const ddi::DeveloperImageEnvironment& environment)
{
    ddi::PersonalizedImageMounter mounter(lockdown, environment.limits, environment.signingServer);
    bool lookedUp = false;
    bool listed = false;
    const std::function<asio::awaitable<void>()> body = [&]() -> asio::awaitable<void> {
        lookedUp = co_await mounter.is_image_mounted();
        std::exception_ptr listingFailure;
        plist::Value::ArrayType entries;
        try {
            entries = co_await with_timeout(mounter.copy_devices(), environment.limits.ddiInventory);
        } catch (...) {
            listingFailure = std::current_exception();
        }
        if (listingFailure) {
            if (isCancellation(listingFailure))
                std::rethrow_exception(listingFailure);
            ddi::throwDeviceFailure(listingFailure);
            log::info("Unable to inspect Personalized DDI inventory: " + failureTypeName(listingFailure) + ": " +
                      failureText(listingFailure));
            co_return;
        }
        for (const plist::Value& entry : entries) {
            const plist::Value* type = entry.find("DiskImageType");
            if (type != nullptr && type->textOr("") == ddi::kPersonalizedImageType)
                listed = true;
        }
        if (lookedUp && !listed)
            log::warning("Personalized DDI LookupImage is mounted but CopyDevices is empty");
        if (listed && !lookedUp)
            log::warning("CopyDevices reports a Personalized DDI that LookupImage did not confirm");
    };
    co_await ddi::bounded_mounter(mounter, environment.limits, body);
    co_return lookedUp || listed;
}

asio::awaitable<bool> TouchSession::_is_personalized_ddi_mounted(BridgeLockdownClient& lockdown,
                                                                 const ddi::DeveloperImageEnvironment& environment)
{
    std::exception_ptr failure;
    try {
        co_return co_await with_timeout(_query_personalized_ddi_inventory(lockdown, environment),
                                        environment.limits.ddiInventory);
    } catch (...) {
        failure = std::current_exception();
    }
    if (isCancellation(failure) || !prerequisiteCode(failure).empty())
        std::rethrow_exception(failure);
    if (isTimeoutError(failure))
        throw BridgePrerequisiteError("developer_image_service_timeout", "Querying the mounted DDI inventory timed out.",
                                      failure);
    ddi::throwDeviceFailure(failure);
    std::rethrow_exception(failure);
}

std::vector<DdiCandidate> TouchSession::_local_ddi_candidates() const
{
    std::vector<std::pair<std::string, std::string>> folders;
    if (ddi_dir && !ddi_dir->empty())
        folders.emplace_back(*ddi_dir, "bundled");
    if (const std::optional<std::string> environment = platform::env::get("TAVRIN_DDI_DIR");
        environment && !environment->empty())
        folders.emplace_back(*environment, "environment");
    std::vector<DdiCandidate> candidates;
    std::vector<std::pair<dev_t, ino_t>> seen;
    std::set<std::string> seenNames;
    for (const auto& [folder, tag] : folders) {
        const std::string path = expandHome(folder);
        const auto identity = folderIdentity(path);
        if (identity ? std::find(seen.begin(), seen.end(), *identity) != seen.end() : seenNames.contains(path))
            continue;
        if (identity)
            seen.push_back(*identity);
        seenNames.insert(path);
        try {
            candidates.push_back({ddi::localPersonalizedDdiBundle(path), tag});
        } catch (const std::exception& error) {
            log::warning(fmt::format("Personalized DDI {} candidate unavailable: {}", tag, error.what()));
        }
    }
    return candidates;
}

asio::awaitable<DdiCandidate> TouchSession::_resolve_personalized_ddi_bundle(bool allow_local, bool force,
                                                                             std::vector<std::string> rejected_blobs)
{
    const auto& environment = developerImage();
    if (allow_local) {
        std::vector<DdiCandidate> local = _local_ddi_candidates();
        if (!local.empty())
            co_return local.front();
    }
    co_await _emit_status("testing_developer_image_sources");
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    const asio::any_io_executor executor = ipc.executor();
    auto gate = std::make_shared<ddi::LoopGate>(executor);
    struct CloseGate {
        ddi::LoopGate& gate;
        std::atomic<bool>& cancelled;
        ~CloseGate()
        {
            cancelled = true;
            gate.close();
        }
    } closeGate{*gate, *cancelled};
    const auto handOff = environment.limits.ddiStatusHandOff;
    ddi::DdiFetchRequest request;
    request.forceRefresh = force;
    if (force)
        request.rejectedBlobs = std::move(rejected_blobs);
    request.rejectionScope = _ddi_rejection_scope;
    request.onDownloadStarted = [this, cancelled, gate, executor, handOff] {
        if (*cancelled)
            return;
        auto sent = std::make_shared<std::promise<void>>();
        std::future<void> waited = sent->get_future();
        gate->post([this, cancelled, executor, sent] {
            // Read on the loop: once the loop stopped waiting, the session may be gone.
            if (*cancelled) {
                sent->set_value();
                return;
            }
            asio::co_spawn(
                executor,
                [this, sent]() -> asio::awaitable<void> {
                    try {
                        co_await _emit_status("downloading_developer_image");
                    } catch (...) {
                    }
                    sent->set_value();
                },
                asio::detached);
        });
        waited.wait_for(handOff); // a gate already closed drops the promise: ready at once
    };
    const auto fetch = environment.fetch;
    std::exception_ptr failure;
    try {
        // Named, not a temporary: GCC 12 destroys the temporaries of a co_await operand twice.
        const std::function<ddi::DdiBundlePaths(const std::atomic<bool>&)> work =
            [fetch, request](const std::atomic<bool>& stop) mutable {
                request.cancelled = &stop;
                return fetch(request);
            };
        ddi::DdiBundlePaths paths = co_await ddi::runOnWorker(work, environment.limits.ddiFetchWait, cancelled);
        DdiCandidate fetched;
        fetched.bundle = paths;
        fetched.tag = "github";
        co_return fetched;
    } catch (...) {
        failure = std::current_exception();
    }
    *cancelled = true;
    if (isCancellation(failure) || !prerequisiteCode(failure).empty())
        std::rethrow_exception(failure);
    if (isTimeoutError(failure))
        throw BridgePrerequisiteError("developer_image_download_timeout",
                                      "Testing and downloading the Personalized DDI timed out after 150 seconds.",
                                      failure);
    throw BridgePrerequisiteError("developer_image_download_failed",
                                  "Unable to prepare the Personalized DDI download: " + ddi::failureSummary(failure),
                                  failure);
}

asio::awaitable<void> TouchSession::_mount_ddi_candidate(BridgeLockdownClient& lockdown, const DdiCandidate& candidate)
{
    const auto& environment = developerImage();
    ddi::PersonalizedImageMounter mounter(lockdown, environment.limits, environment.signingServer);
    mounter.report_status = [this](const std::string& code) -> asio::awaitable<void> { co_await _emit_status(code); };
    const std::function<asio::awaitable<void>()> body = [&]() -> asio::awaitable<void> {
        co_await mounter.mount(candidate.bundle[0], candidate.bundle[1], candidate.bundle[2]);
    };
    std::exception_ptr failure;
    try {
        co_await with_timeout(ddi::bounded_mounter(mounter, environment.limits, body), environment.limits.ddiCandidateMount);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && !ddi::isMounterFailure(failure, "AlreadyMountedError")) {
        if (isCancellation(failure) || !prerequisiteCode(failure).empty())
            std::rethrow_exception(failure);
        if (isTimeoutError(failure))
            throw BridgePrerequisiteError("developer_image_mount_timeout",
                                          "DDI mount timed out (source=" + candidate.tag + ").", failure);
        ddi::throwDeviceFailure(failure);
        const std::string kind = failureTypeName(failure);
        const bool badFile = kind == "ValueError" || kind == "FileNotFoundError" || kind == "ParseError";
        throw BridgePrerequisiteError(badFile ? "developer_image_bundle_invalid" : "developer_image_mount_failed",
                                      "DDI candidate " + candidate.tag + " failed (" + kind + ").", failure);
    }
    co_await _emit_status("verifying_developer_image");
    asio::steady_timer pause(ipc.executor());
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0) {
            pause.expires_after(environment.limits.ddiVerifyPause);
            co_await pause.async_wait(asio::use_awaitable);
        }
        if (co_await _is_personalized_ddi_mounted(lockdown, environment))
            co_return;
    }
    throw BridgePrerequisiteError("developer_image_verification_failed",
                                  "DDI candidate " + candidate.tag + " was not present after mounting.");
}

asio::awaitable<void> TouchSession::recordDdiRejection(const DdiCandidate& candidate, const std::string& code)
{
    const auto& environment = developerImage();
    if (!environment.recordRejection || !ddi::isRecordedRejectionCode(code))
        co_return;
    const auto record = environment.recordRejection;
    const auto scope = _ddi_rejection_scope;
    const std::function<bool(const std::atomic<bool>&)> work = [record, bundle = candidate.bundle, code,
                                                                  scope](const std::atomic<bool>&) {
        record(bundle, code, scope);
        return true;
    };
    const auto stop = std::make_shared<std::atomic<bool>>(false);
    co_await ddi::runOnWorker(work, environment.limits.ddiFetchWait, stop);
}

asio::awaitable<void> TouchSession::_mount_personalized_ddi(BridgeLockdownClient& lockdown,
                                                            std::optional<DdiCandidate> prepared)
{
    const auto& environment = developerImage();
    _ddi_rejection_scope = ddi::ddiRejectionScope(lockdown);
    co_await _emit_status("mounting_developer_image");
    std::vector<std::optional<DdiCandidate>> entries;
    if (prepared)
        entries.emplace_back(*prepared);
    for (DdiCandidate& local : _local_ddi_candidates()) {
        if (!prepared || local.bundle != prepared->bundle)
            entries.emplace_back(std::move(local));
    }
    if (!prepared || prepared->tag != "github")
        entries.emplace_back(std::nullopt); // the automatic fetch

    for (std::size_t index = 0; index < entries.size(); ++index) {
        if (index > 0)
            co_await _emit_status("switching_developer_image");
        DdiCandidate candidate;
        if (entries[index]) {
            candidate = *entries[index];
        } else {
            std::vector<std::string> noBlobs;
            candidate = co_await _resolve_personalized_ddi_bundle(false, false, std::move(noBlobs));
            if (candidate.tag != "github")
                throw BridgePrerequisiteError("developer_image_download_failed",
                                              "DDI fallback did not produce a verified downloaded image.");
        }
        std::exception_ptr failure;
        try {
            co_await _mount_ddi_candidate(lockdown, candidate);
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!isImageCode(failure))
            std::rethrow_exception(failure);
        if (candidate.tag == "github") {
            co_await recordDdiRejection(candidate, prerequisiteCode(failure));
            const auto bundle = candidate.bundle;
            const std::function<std::vector<std::string>(const std::atomic<bool>&)> blobWork =
                [bundle](const std::atomic<bool>&) {
                    std::vector<std::string> computed;
                    try {
                        for (const auto& path : bundle)
                            computed.push_back(ddi::gitBlobSha1File(path, -1));
                    } catch (const std::exception&) {
                        computed.clear();
                    }
                    return computed;
                };
            const auto stop = std::make_shared<std::atomic<bool>>(false);
            std::vector<std::string> blobs = co_await ddi::runOnWorker(blobWork, environment.limits.ddiFetchWait, stop);
            DdiCandidate replacement;
            try {
                replacement = co_await _resolve_personalized_ddi_bundle(false, true, std::move(blobs));
            } catch (const BridgePrerequisiteError& error) {
                if (error.code() == "developer_image_no_new_candidate")
                    std::rethrow_exception(failure);
                throw;
            }
            std::exception_ptr second;
            try {
                co_await _mount_ddi_candidate(lockdown, replacement);
                co_return;
            } catch (...) {
                second = std::current_exception();
            }
            co_await recordDdiRejection(replacement, prerequisiteCode(second));
            std::rethrow_exception(second);
        }
        if (index + 1 == entries.size())
            std::rethrow_exception(failure);
        log::info(fmt::format("DDI candidate failed: source={} code={}; trying next candidate", candidate.tag,
                              prerequisiteCode(failure)));
    }
}

asio::awaitable<void> TouchSession::_refresh_personalized_ddi(BridgeLockdownClient& lockdown)
{
    const auto& environment = developerImage();
    if (!_ddi_deadline)
        _ddi_deadline = clock_->monotonicNow() + environment.limits.ddiPrepare;
    const auto remaining = std::max(TouchSessionLimits::Duration::zero(), *_ddi_deadline - clock_->monotonicNow());
    const auto steps = [&]() -> asio::awaitable<void> {
        _ddi_rejection_scope = ddi::ddiRejectionScope(lockdown);
        co_await _emit_status("remounting_developer_image");
        std::vector<std::string> noBlobs;
        DdiCandidate prepared = co_await _resolve_personalized_ddi_bundle(true, false, std::move(noBlobs));
        ddi::PersonalizedImageMounter mounter(lockdown, environment.limits, environment.signingServer);
        const auto unmount = [&]() -> asio::awaitable<void> { co_await mounter.unmount_image(); };
        std::exception_ptr failure;
        try {
            const std::function<asio::awaitable<void>()> body = [&]() -> asio::awaitable<void> {
                co_await with_timeout(unmount(), environment.limits.ddiRemount);
            };
            co_await ddi::bounded_mounter(mounter, environment.limits, body);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure && !ddi::isMounterFailure(failure, "NotMountedError")) {
            if (isCancellation(failure) || !prerequisiteCode(failure).empty())
                std::rethrow_exception(failure);
            if (isTimeoutError(failure))
                throw BridgePrerequisiteError("developer_image_remount_failed",
                                              "Unmounting the stale Personalized DDI timed out after 30 seconds.",
                                              failure);
            ddi::throwDeviceFailure(failure);
            throw BridgePrerequisiteError("developer_image_remount_failed",
                                          "Unable to remove the stale Personalized DDI: " + ddi::failureSummary(failure),
                                          failure);
        }
        co_await _mount_personalized_ddi(lockdown, prepared);
    };
    try {
        co_await with_timeout(steps(), remaining);
    } catch (const TimeoutError&) {
        throw BridgePrerequisiteError("developer_image_prepare_timeout", "DDI refresh exceeded the preparation budget.");
    }
}

asio::awaitable<void> TouchSession::_prepare_ddi_for_remote_pairing()
{
    developerImage();
    if (_wireless_ddi_prepared)
        co_return;
    std::unique_ptr<BridgeLockdownClient> usb;
    try {
        const std::string connectionType = "USB";
        usb = co_await _create_lockdown_with_retry(connectionType);
    } catch (const TimeoutError&) {
        throw BridgePrerequisiteError("apple_device_connection_timeout",
                                      "The USB Lockdown connection did not answer in time.", std::current_exception());
    } catch (const DeviceFailure& error) {
        if (error.kind() != DeviceFailureKind::DeviceNotFound)
            throw;
        throw BridgePrerequisiteError("developer_image_required",
                                      "Wireless HID is unavailable. Connect and unlock this iPhone by USB once to "
                                      "prepare its Personalized DDI, then retry wireless control.",
                                      std::current_exception());
    }
    std::exception_ptr failure;
    try {
        if (!_udid_matches(usb->udid()))
            throw BridgePrerequisiteError("device_identity_mismatch",
                                          "USB DDI preparation found a different iPhone; refusing to use it.");
        co_await _preflight_developer_environment(*usb, true);
        if (!_ddi_uses_cryptex && _ddi_was_mounted && !_ddi_refresh_attempted) {
            _ddi_refresh_attempted = true;
            co_await _refresh_personalized_ddi(*usb);
        }
        _wireless_ddi_prepared = true;
    } catch (...) {
        failure = std::current_exception();
    }
    co_await closeQuietly(std::move(usb), limits_.lockdownCleanup);
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace bridge
