// The handle-less session: one wired capture the library keeps itself, with Chinese messages, a
// settings record that outlives it, and the registry mutex held for the whole of every call.
#include "TavrinCore.h"

#include "api/ApiFailure.h"
#include "api/ApiState.h"
#include "api/CaptureRecords.h"
#include "api/ExportGuard.h"
#include "api/SessionOptions.h"
#include "api/SessionRegistry.h"
#include "api/Utf16.h"
#include "api/Validators.h"
#include "api/WiredSessionFactory.h"
#include "log/DiagnosticLog.h"
#include "log/LogFingerprint.h"

#include <fmt/format.h>

#include <cstring>
#include <mutex>

namespace {

// Longest udid prefix the start routine reads, in UTF-16 units. A longer string is cut there, not
// rejected. If the cut splits a surrogate pair, the lone high half makes toUtf8 return nothing and
// the start fails.
constexpr std::size_t kMaxUdidUnits = 4096;
const std::u16string kNotInitialised = u"核心尚未初始化";

// The start routine; the caller holds the registry mutex.
std::int32_t startImplicitLocked(const char16_t* udid, const api::SessionSettings& settings)
{
    auto& state = api::apiState();
    // The udid is checked before the initialised flag, so an empty udid gives
    // IM_RESULT_INVALID_ARGUMENT even on an uninitialised core. Either refusal leaves a running
    // session and the preview untouched.
    if (udid == nullptr || udid[0] == 0)
        return api::api_failure(IM_RESULT_INVALID_ARGUMENT, std::u16string(u"必须选择 iPhone"));
    if (!state.initialised)
        return api::api_failure(IM_RESULT_NOT_INITIALIZED, kNotInitialised);
    const std::u16string_view text(udid, api::boundedLength(udid, kMaxUdidUnits));
    const auto utf8 = api::toUtf8(text);
    // The log gets a fingerprint, not the udid. value_or supplies an empty string for text that
    // cannot be converted, so the line is written even for a start that is about to fail.
    diagnostics::log(fmt::format(
        "im_start_capture udid_fp={} render_limit={}x{} render_fps_limit={} play_audio={} volume={:.3f}",
        anonymizeForLog(utf8.value_or(std::string())), settings.renderMaxWidth, settings.renderMaxHeight,
        settings.renderFpsLimit, settings.playAudio != 0 ? "true" : "false", settings.volume));
    // An attached preview takes the new settings before the old session is stopped, and keeps them
    // if the start then fails.
    if (state.implicitPreview) {
        state.implicitPreview->setRenderSizeLimit(settings.renderMaxWidth, settings.renderMaxHeight);
        state.implicitPreview->setRenderFpsLimit(settings.renderFpsLimit);
        state.implicitPreview->setColorOutput(settings.colorPolicy);
        state.implicitPreview->setImageAdjustments(settings.brightness, settings.contrast, settings.saturation,
                                                   settings.gamma);
    }
    // The old capture must end first, because createWiredSession may wait for the USB capture
    // token while another capture holds it. The stopped object stays in the pointer until it is
    // replaced on success or reset on failure, so a failed start does not fall back to the earlier
    // capture.
    if (state.implicitSession)
        state.implicitSession->stop();
    try {
        // Throwing here sends an unconvertible udid through the same catch as a USB failure: the
        // session is reset and the caller gets IM_RESULT_START_FAILED, not
        // IM_RESULT_INVALID_ARGUMENT.
        if (!utf8)
            throw std::runtime_error("udid could not be converted to UTF-8");
        const auto key = api::deviceKey(text);
        // The product-type cache sits inside the registry mutex in the lock order.
        std::u16string productType;
        {
            // The block releases the cache lock before createWiredSession, which may wait; the
            // registry mutex stays held throughout. A phone missing from the cache leaves
            // productType empty and the start goes on.
            std::lock_guard cache(state.productTypeMutex);
            const auto found = state.productTypes.find(key.value_or(std::string()));
            if (found != state.productTypes.end())
                productType = found->second;
        }
        auto session = api::createWiredSession(*utf8, settings, productType);
        state.implicitSession = std::move(session);
    } catch (const std::exception& error) {
        state.implicitSession.reset();
        return api::api_failure(IM_RESULT_START_FAILED, u"USB 后端无法打开所选 iPhone：" + api::exceptionText(error));
    }
    api::clearLastError();
    return IM_RESULT_OK;
}

// The lock lives inside the callable given to guardExport, so it is released before control
// returns there, whether the body returns or throws. Bodies run with the mutex held, as
// startImplicitLocked requires.
template <typename Body>
std::int32_t underRegistry(Body&& body)
{
    return api::guardExport([&]() -> std::int32_t {
        std::lock_guard registry(api::apiState().registryMutex);
        return body(api::apiState());
    });
}

} // namespace

extern "C" {

// Works on a copy of the stored settings, so playAudio applies to this start alone. After
// im_set_audio_enabled(0), a call with playAudio 1 starts with audio on while the stored flag
// stays 0.
int32_t im_start_capture_ex(const char16_t* udid, int32_t playAudio)
{
    return underRegistry([&](api::ApiState& state) {
        api::SessionSettings settings = state.implicitSettings;
        settings.playAudio = playAudio != 0 ? 1 : 0;
        return startImplicitLocked(udid, settings);
    });
}

int32_t im_start_capture(const char16_t* udid)
{
    return im_start_capture_ex(udid, 1);
}

// The options are checked and converted before the registry mutex is taken, so a rejected record
// neither waits for the lock nor changes the stored settings.
int32_t im_start_capture_with_options(const char16_t* udid, const MirrorAbi_CaptureOptions* options)
{
    return api::guardExport([&]() -> std::int32_t {
        if (!api::isValidCaptureOptions(options))
            return api::api_failure(IM_RESULT_INVALID_ARGUMENT, std::u16string(u"CaptureOptions 参数无效"));
        const api::SessionSettings settings = api::sessionSettingsFrom(*options);
        auto& state = api::apiState();
        std::lock_guard registry(state.registryMutex);
        // Stored before the start is attempted, so the record serves later im_start_capture_ex
        // calls even if this start fails.
        state.implicitSettings = settings;
        return startImplicitLocked(udid, settings);
    });
}

// A stopped session stays in place, so im_get_capture_status can still read its status, and a
// second call stops and evaluates the same object again.
int32_t im_stop_capture(void)
{
    return underRegistry([](api::ApiState& state) -> std::int32_t {
        diagnostics::log("im_stop_capture");
        if (!state.implicitSession) {
            if (state.implicitPreview)
                state.implicitPreview->requestClear();
            return IM_RESULT_OK;
        }
        state.implicitSession->stop();
        const auto status = state.implicitSession->status();
        const auto failure = api::stopOutcome(status);
        // A failed USB restore returns before requestClear, so the preview is not asked to clear.
        // For other failures the preview is cleared first and the failure reported afterwards.
        if (failure && failure->code == IM_RESULT_USB_RESTORE_FAILED)
            return api::api_failure(failure->code, failure->message);
        if (state.implicitPreview)
            state.implicitPreview->requestClear();
        if (failure)
            return api::api_failure(failure->code, failure->message);
        api::clearLastError();
        return IM_RESULT_OK;
    });
}

// Does not require an initialised core: without a session it writes an idle record with a waiting
// message. The caller must set size to the exact record size first, or the call is refused with
// nothing written.
int32_t im_get_capture_status(MirrorAbi_CaptureStatus* status)
{
    return api::guardExport([&]() -> std::int32_t {
        if (status == nullptr || status->size != sizeof(MirrorAbi::CaptureStatus))
            return api::api_failure(IM_RESULT_INVALID_ARGUMENT, std::u16string(u"CaptureStatus 结构版本不匹配"));
        auto& state = api::apiState();
        std::lock_guard registry(state.registryMutex);
        if (state.implicitSession) {
            api::fillCaptureStatus(*status, state.implicitSession->status());
            return IM_RESULT_OK;
        }
        status->version = IM_API_VERSION;
        auto* bytes = reinterpret_cast<std::uint8_t*>(status);
        // The ranges, bytes 8 to 19 and 24 to 75, are tied to the record's layout, so moving or
        // adding fields means adjusting them by hand.
        std::memset(bytes + 8, 0, 12);
        std::memset(bytes + 24, 0, 52);
        api::copyTruncated(status->message, u"等待设备");
        return IM_RESULT_OK;
    });
}

int32_t im_get_latest_video_timestamp(int64_t* timestamp)
{
    return api::guardExport([&]() -> std::int32_t {
        if (timestamp == nullptr)
            return api::api_failure(IM_RESULT_INVALID_ARGUMENT, std::u16string(u"视频时间戳指针无效"));
        auto& state = api::apiState();
        std::lock_guard registry(state.registryMutex);
        if (!state.initialised)
            return api::api_failure(IM_RESULT_NOT_INITIALIZED, kNotInitialised);
        if (!state.implicitSession) {
            *timestamp = 0;
            return IM_RESULT_OK;
        }
        *timestamp = std::int64_t(state.implicitSession->latestVideoTimestamp());
        api::clearLastError();
        return IM_RESULT_OK;
    });
}

int32_t im_set_audio_enabled(int32_t enabled)
{
    return underRegistry([&](api::ApiState& state) -> std::int32_t {
        if (!state.initialised)
            return api::api_failure(IM_RESULT_NOT_INITIALIZED, kNotInitialised);
        state.implicitSettings.playAudio = enabled != 0 ? 1 : 0;
        if (state.implicitSession)
            state.implicitSession->setAudioEnabled(enabled != 0);
        api::clearLastError();
        return IM_RESULT_OK;
    });
}

int32_t im_set_audio_volume(float volume)
{
    return underRegistry([&](api::ApiState& state) -> std::int32_t {
        if (!api::isValidVolume(volume))
            return api::api_failure(IM_RESULT_INVALID_ARGUMENT, std::u16string(u"音量必须位于 0.0 到 1.0 之间"));
        if (!state.initialised)
            return api::api_failure(IM_RESULT_NOT_INITIALIZED, kNotInitialised);
        // Recorded with or without a session, so a volume of 0.4 set before im_start_capture is
        // among the settings copied for that start.
        state.implicitSettings.volume = volume;
        if (state.implicitSession)
            state.implicitSession->setAudioVolume(volume);
        api::clearLastError();
        return IM_RESULT_OK;
    });
}

int32_t im_set_image_adjustments(float brightness, float contrast, float saturation, float gamma)
{
    return underRegistry([&](api::ApiState& state) -> std::int32_t {
        if (!api::isValidImageAdjustments(brightness, contrast, saturation, gamma))
            return api::api_failure(IM_RESULT_INVALID_ARGUMENT, "Invalid image adjustments");
        if (!state.initialised)
            return api::api_failure(IM_RESULT_NOT_INITIALIZED, "Core is not initialized");
        // The values go to the preview, not to a running session. Without a preview they are just
        // stored, and a later im_start_capture passes them to one attached by then.
        state.implicitSettings.brightness = brightness;
        state.implicitSettings.contrast = contrast;
        state.implicitSettings.saturation = saturation;
        state.implicitSettings.gamma = gamma;
        if (state.implicitPreview)
            state.implicitPreview->setImageAdjustments(brightness, contrast, saturation, gamma);
        api::clearLastError();
        return IM_RESULT_OK;
    });
}

int32_t im_set_preview_corner_profile(float radius, float exponent)
{
    return underRegistry([&](api::ApiState& state) -> std::int32_t {
        if (!api::isValidCornerProfile(radius, exponent))
            return api::api_failure(IM_RESULT_INVALID_ARGUMENT, std::u16string(u"预览圆角参数无效"));
        if (!state.initialised)
            return api::api_failure(IM_RESULT_NOT_INITIALIZED, kNotInitialised);
        // Kept beside implicitSettings, not in it, so im_start_capture_with_options, which
        // replaces that whole record, leaves the corner profile alone.
        state.implicitCornerRadius = radius;
        state.implicitCornerExponent = exponent;
        if (state.implicitPreview)
            state.implicitPreview->setCornerProfile(radius, exponent);
        diagnostics::log(fmt::format("preview corner_profile radius={:.5f} exponent={:.3f} enabled={}", radius,
                                     exponent, radius > 0 ? "true" : "false"));
        api::clearLastError();
        return IM_RESULT_OK;
    });
}

int32_t im_set_video_preferences(uint32_t renderMaxWidth, uint32_t renderMaxHeight, uint32_t renderFpsLimit)
{
    return underRegistry([&](api::ApiState& state) -> std::int32_t {
        if (!api::isValidSizePair(renderMaxWidth, renderMaxHeight) || !api::isValidFrameRateLimit(renderFpsLimit))
            return api::api_failure(IM_RESULT_INVALID_ARGUMENT, std::u16string(u"本地渲染尺寸或帧率参数无效"));
        if (!state.initialised)
            return api::api_failure(IM_RESULT_NOT_INITIALIZED, kNotInitialised);
        state.implicitSettings.renderMaxWidth = renderMaxWidth;
        state.implicitSettings.renderMaxHeight = renderMaxHeight;
        state.implicitSettings.renderFpsLimit = renderFpsLimit;
        // A running session is given the new frame-rate limit but not the new size, which goes to
        // the preview and into the settings for the next start.
        if (state.implicitSession)
            state.implicitSession->setRenderFpsLimit(renderFpsLimit);
        if (state.implicitPreview) {
            state.implicitPreview->setRenderSizeLimit(renderMaxWidth, renderMaxHeight);
            state.implicitPreview->setRenderFpsLimit(renderFpsLimit);
        }
        diagnostics::log(fmt::format("video preferences local_render_limit={}x{} render_fps_limit={} "
                                     "usb_renegotiated=false",
                                     renderMaxWidth, renderMaxHeight, renderFpsLimit));
        api::clearLastError();
        return IM_RESULT_OK;
    });
}

} // extern "C"
