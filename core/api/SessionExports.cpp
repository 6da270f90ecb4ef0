// Handle-based mirroring sessions: create, stop, destroy, status and the setters.
#include "TavrinCore.h"

#include "api/ApiFailure.h"
#include "api/ApiState.h"
#include "api/ExportGuard.h"
#include "api/CaptureRecords.h"
#include "api/SessionOptions.h"
#include "api/LiveSession.h"
#include "api/SessionRegistry.h"
#include "api/Utf16.h"
#include "api/Validators.h"
#include "api/WiredSessionFactory.h"
#include "log/DiagnosticLog.h"
#include "log/LogFingerprint.h"
#include "media/DecoderPolicy.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>

namespace {

// The length count in create is given this plus one as its bound, 4097 units.
constexpr std::size_t kMaxUdidUnits = 4096;

// Makes the device available to create again. It locks registryMutex itself, so the caller must
// not hold it. An empty key is skipped, and a key that is not in the set is simply not found.
void releaseDeviceKey(const std::string& key)
{
    if (key.empty())
        return;
    auto& state = api::apiState();
    std::lock_guard registry(state.registryMutex);
    state.busyDevices.erase(key);
}

// Gives the device key back before reporting, since otherwise each later create for the device
// would be refused as busy. A standard exception gives IM_RESULT_START_FAILED with its text;
// anything else has no text to show and gives IM_RESULT_INTERNAL.
std::int32_t createFailure(const std::string& key, const std::u16string& cause, bool standard)
{
    releaseDeviceKey(key);
    if (!standard)
        return api::api_failure(IM_RESULT_INTERNAL, "Could not create device session: unknown error");
    return api::api_failure(IM_RESULT_START_FAILED, u"Could not create device session: " + cause);
}

} // namespace

extern "C" {

// Reserves the device key first, then builds the session without registryMutex, and takes the
// mutex again only to register it. A slow device thus does not hold up lookups of other sessions,
// while a second create for the same device is refused at once.
int32_t im_session_create(const char16_t* udid, const MirrorAbi_CaptureOptions* options, uint64_t* handle)
{
    return api::guardExport([&]() -> std::int32_t {
        if (udid == nullptr || udid[0] == 0 || handle == nullptr || !api::isValidCaptureOptions(options))
            return api::api_failure(IM_RESULT_INVALID_ARGUMENT, "Invalid multi-device session options");
        auto& state = api::apiState();
        // Shared, so creates for different devices can run side by side, while a thread that wants
        // lifecycleLock exclusively waits until they are done.
        std::shared_lock lifecycle(state.lifecycleLock);
        *handle = 0;
        const std::u16string udidText(udid, api::boundedLength(udid, kMaxUdidUnits + 1));
        std::string key;
        {
            std::lock_guard registry(state.registryMutex);
            if (!state.initialised)
                return api::api_failure(IM_RESULT_NOT_INITIALIZED, "Core is not initialized");
            // A failed conversion and an empty key are folded into one case, because the empty key
            // is what releaseDeviceKey takes to mean that nothing is reserved.
            key = api::deviceKey(udidText).value_or(std::string());
            if (key.empty())
                return api::api_failure(IM_RESULT_INVALID_ARGUMENT, "Device UDID could not be converted to UTF-8");
            // The insert is both test and reservation, in one step under the mutex. Keys are in
            // lower case, so "AB12" and "ab12" count as the same device. The key stays reserved
            // until destroy, or until this create fails.
            if (!state.busyDevices.insert(key).second)
                return api::api_failure(IM_RESULT_DEVICE_BUSY,
                                        "A wired capture session for this device already exists or is still stopping");
        }
        try {
            auto context = std::make_shared<api::MultiSessionContext>();
            context->settings = api::sessionSettingsFrom(*options);
            context->deviceKey = key;
            const std::u16string productType = api::cachedProductType(key);
            // The session gets the identifier in the caller's own letter case; the lower-case key
            // serves only for lookups and the busy set.
            context->session = api::createWiredSession(api::toUtf8(udidText).value_or(std::string()),
                                                       context->settings, productType);
            // Local to the try block, so an exception releases it before a handler runs. The
            // handlers lock the same mutex again through releaseDeviceKey.
            std::lock_guard registry(state.registryMutex);
            const std::uint64_t registered = api::registerSessionLocked(context);
            *handle = registered;
            diagnostics::log(fmt::format("multi_session create handle={} udid_fp={}", registered, anonymizeForLog(key)));
            api::clearLastError();
            return IM_RESULT_OK;
        } catch (const std::exception& error) {
            return createFailure(key, api::exceptionText(error), true);
        } catch (...) {
            return createFailure(key, {}, false);
        }
    });
}

// Ends the capture but keeps the context registered and the device key reserved, so status can
// still be read; only destroy frees both. A repeated stop does not stop the session again, but
// reports its outcome once more.
int32_t im_session_stop(uint64_t handle)
{
    return api::guardExport([&]() -> std::int32_t {
        const auto context = api::lookupSession(handle);
        if (!context)
            return api::api_failure(IM_RESULT_INVALID_ARGUMENT, "Unknown session handle");
        // Cleared before the previews are taken, so an attach that checks the flag from here on is
        // refused.
        context->previewsAllowed = false;
        // The renderers go before contextLock is taken exclusively. Their frame source needs that
        // lock shared, so destroying them under it could wait for a render thread that is itself
        // waiting here.
        api::takePreviews(*context).clear();
        {
            // Exclusive while the session stops, so status calls and frame fetches wait until it
            // has ended.
            std::unique_lock lock(context->contextLock);
            if (context->session && !context->stopped)
                context->session->stop();
            context->stopped = true;
        }
        diagnostics::log(fmt::format("multi_session stop handle={}", handle));
        capture::CaptureSessionStatus status;
        {
            // Read only after the stop has finished, so the outcome below reflects the end state.
            // If destroy has taken the session meanwhile, the default status is judged instead.
            std::shared_lock lock(context->contextLock);
            if (context->session)
                status = context->session->status();
        }
        if (const auto failure = api::stopOutcome(status))
            return api::api_failure(failure->code, failure->message);
        api::clearLastError();
        return IM_RESULT_OK;
    });
}

void im_session_destroy(uint64_t handle)
{
    api::guardExport([&]() -> std::int32_t {
        auto& state = api::apiState();
        std::shared_ptr<api::MultiSessionContext> context;
        {
            // The entry leaves the registry first, so new lookups fail at once. A thread that
            // looked the handle up earlier still shares ownership of the context and can finish.
            // The mutex is released before the session is stopped, which may take time.
            std::lock_guard registry(state.registryMutex);
            const auto found = state.registry.find(handle);
            // An unknown handle counts as done, which makes a second destroy harmless.
            if (found == state.registry.end())
                return IM_RESULT_OK;
            context = std::move(found->second);
            state.registry.erase(found);
        }
        api::retireSession(*context);
        // Released only after the session has stopped; a create for the same device is refused as
        // busy until then.
        releaseDeviceKey(context->deviceKey);
        diagnostics::log(fmt::format("multi_session destroy handle={}", handle));
        return IM_RESULT_OK;
    });
}

int32_t im_session_get_status(uint64_t handle, MirrorAbi_CaptureStatus* status)
{
    return api::guardExport([&]() -> std::int32_t {
        // The size set by the caller must match this library's record before anything is written
        // to it.
        if (status == nullptr || status->size != sizeof(MirrorAbi::CaptureStatus))
            return api::api_failure(IM_RESULT_INVALID_ARGUMENT, "Invalid CaptureStatus");
        const auto context = api::lookupSession(handle);
        if (!context)
            return api::api_failure(IM_RESULT_INVALID_ARGUMENT, "Unknown session handle");
        capture::CaptureSessionStatus snapshot;
        {
            // Only the snapshot is taken under the lock. A stopped session still answers; after
            // destroy has taken the session pointer the handle is reported as unknown.
            std::shared_lock lock(context->contextLock);
            if (!context->session)
                return api::api_failure(IM_RESULT_INVALID_ARGUMENT, "Unknown session handle");
            snapshot = context->session->status();
        }
        api::fillCaptureStatus(*status, snapshot);
        return IM_RESULT_OK;
    });
}

int32_t im_session_get_latest_video_timestamp(uint64_t handle, int64_t* timestamp)
{
    return api::guardExport([&]() -> std::int32_t {
        if (timestamp == nullptr)
            return api::api_failure(IM_RESULT_INVALID_ARGUMENT, "Invalid timestamp pointer");
        const auto context = api::lookupSession(handle);
        if (!context)
            return api::api_failure(IM_RESULT_INVALID_ARGUMENT, "Unknown session handle");
        // Held during the read, so destroy cannot take the session away between the null check and
        // the call.
        std::shared_lock lock(context->contextLock);
        if (!context->session)
            return api::api_failure(IM_RESULT_INVALID_ARGUMENT, "Unknown session handle");
        *timestamp = std::int64_t(context->session->latestVideoTimestamp());
        return IM_RESULT_OK;
    });
}

int32_t im_session_set_audio_enabled(uint64_t handle, int32_t enabled)
{
    return api::guardExport([&]() -> std::int32_t {
        return api::withLiveSession(handle, [&](api::MultiSessionContext& context) {
            // Any nonzero value counts as on and is stored as 1.
            context.settings.playAudio = enabled != 0 ? 1 : 0;
            context.session->setAudioEnabled(enabled != 0);
        });
    });
}

int32_t im_session_set_audio_volume(uint64_t handle, float volume)
{
    return api::guardExport([&]() -> std::int32_t {
        if (!api::isValidVolume(volume))
            return api::api_failure(IM_RESULT_INVALID_ARGUMENT, "Invalid audio volume");
        return api::withLiveSession(handle, [&](api::MultiSessionContext& context) {
            context.settings.volume = volume;
            context.session->setAudioVolume(volume);
        });
    });
}

// The frame rate limit goes to the session and the renderers, the size limit to the renderers
// alone. Both are kept in the settings for windows attached later.
int32_t im_session_set_video_preferences(uint64_t handle, uint32_t renderMaxWidth, uint32_t renderMaxHeight,
                                         uint32_t renderFpsLimit)
{
    return api::guardExport([&]() -> std::int32_t {
        if (!api::isValidSizePair(renderMaxWidth, renderMaxHeight) || !api::isValidFrameRateLimit(renderFpsLimit))
            return api::api_failure(IM_RESULT_INVALID_ARGUMENT, "Invalid video preferences");
        const std::int32_t result = api::withLiveSession(handle, [&](api::MultiSessionContext& context) {
            context.settings.renderMaxWidth = renderMaxWidth;
            context.settings.renderMaxHeight = renderMaxHeight;
            context.settings.renderFpsLimit = renderFpsLimit;
            context.session->setRenderFpsLimit(renderFpsLimit);
        });
        // Present windows are updated only if the values were stored, so a refused call changes no
        // renderer.
        if (result == IM_RESULT_OK) {
            if (const auto context = api::lookupSession(handle)) {
                api::forEachPreview(*context, [&](media::PreviewRenderer& renderer) {
                    renderer.setRenderSizeLimit(renderMaxWidth, renderMaxHeight);
                    renderer.setRenderFpsLimit(renderFpsLimit);
                });
            }
        }
        return result;
    });
}

int32_t im_session_set_pipeline_preferences(uint64_t handle, uint32_t decoderPolicy, uint32_t colorOutput)
{
    return api::guardExport([&]() -> std::int32_t {
        // Accepts 0 to 2. The test comes before the narrowing to 8 bits, where 256 would turn into
        // 0 and pass for a valid choice.
        if (decoderPolicy >= 3 || colorOutput >= 3)
            return api::api_failure(IM_RESULT_INVALID_ARGUMENT, "Invalid decoder or color output preference");
        const std::int32_t result = api::withLiveSession(handle, [&](api::MultiSessionContext& context) {
            context.settings.decoderPolicy = std::uint8_t(decoderPolicy);
            context.settings.colorPolicy = std::uint8_t(colorOutput);
            // The decoder choice is a request to the session, whose progress the video output
            // status reports; the colour choice goes to the renderers below.
            context.session->requestDecoderPolicy(std::uint8_t(decoderPolicy));
        });
        if (result != IM_RESULT_OK)
            return result;
        if (const auto context = api::lookupSession(handle)) {
            api::forEachPreview(*context, [&](media::PreviewRenderer& renderer) {
                renderer.setColorOutput(std::uint8_t(colorOutput));
            });
        }
        diagnostics::log(fmt::format(
            "multi_session pipeline_preferences handle={} decoder={} color_output={} transport_restarted=false", handle,
            media::decoderPolicyName(media::DecoderPolicy(decoderPolicy)), colorOutput));
        api::clearLastError();
        return IM_RESULT_OK;
    });
}

} // extern "C"
