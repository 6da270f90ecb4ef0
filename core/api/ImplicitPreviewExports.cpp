// The implicit preview: one window showing the handle-less session, with Chinese messages and the
// registry mutex guarding the session it draws.
#include "TavrinCore.h"
#include "api/ApiFailure.h"
#include "api/ApiState.h"
#include "api/ExportGuard.h"
#include "api/SessionRegistry.h"
#include "log/DiagnosticLog.h"
#include "media/PreviewRenderer.h"
#include "platform/preview_window.h"

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace {

struct ImplicitValues {
    api::SessionSettings settings;
    float cornerRadius = 0;
    float cornerExponent = 0;
    std::uint32_t fpsLimit = 0;
};

// The caller holds the registry mutex.
ImplicitValues readImplicitValues(api::ApiState& state)
{
    ImplicitValues values;
    values.settings = state.implicitSettings;
    values.cornerRadius = state.implicitCornerRadius;
    values.cornerExponent = state.implicitCornerExponent;
    values.fpsLimit = state.implicitSession ? state.implicitSession->renderFpsLimit() : values.settings.renderFpsLimit;
    return values;
}

void applyImplicitValues(media::PreviewRenderer& renderer, const ImplicitValues& values)
{
    renderer.setRenderSizeLimit(values.settings.renderMaxWidth, values.settings.renderMaxHeight);
    renderer.setRenderFpsLimit(values.fpsLimit);
    renderer.setCornerProfile(values.cornerRadius, values.cornerExponent);
    renderer.setColorOutput(values.settings.colorPolicy);
    renderer.setImageAdjustments(values.settings.brightness, values.settings.contrast, values.settings.saturation,
                                 values.settings.gamma);
}

} // namespace

extern "C" {

int32_t im_attach_preview_window(IM_WINDOW window)
{
    return api::guardExport([&]() -> std::int32_t {
        const auto target = reinterpret_cast<platform::WindowHandle>(window);
        if (target == 0 || !platform::isWindow(target))
            return api::api_failure(IM_RESULT_INVALID_ARGUMENT, std::u16string(u"预览窗口句柄无效"));
        auto& state = api::apiState();
        std::lock_guard attach(state.previewAttachMutex);
        {
            std::lock_guard registry(state.registryMutex);
            if (!state.initialised)
                return api::api_failure(IM_RESULT_NOT_INITIALIZED, std::u16string(u"核心尚未初始化"));
            if (state.implicitPreview && state.implicitPreviewWindow == target) {
                state.implicitPreview->requestRefresh();
                api::clearLastError();
                return IM_RESULT_OK;
            }
        }
        api::takeWindowFromOwners(target, nullptr).clear();
        ImplicitValues values;
        {
            std::lock_guard registry(state.registryMutex);
            if (!state.initialised)
                return api::api_failure(IM_RESULT_NOT_INITIALIZED, "Core is not initialized");
            values = readImplicitValues(state);
        }
        std::unique_ptr<media::PreviewRenderer> renderer;
        try {
            renderer = std::make_unique<media::PreviewRenderer>(target, [&state]() -> std::shared_ptr<const media::DecodedFrame> {
                std::lock_guard registry(state.registryMutex);
                return state.implicitSession ? state.implicitSession->latestFrameForPreview() : nullptr;
            });
            applyImplicitValues(*renderer, values);
        } catch (const std::exception& error) {
            return api::api_failure(IM_RESULT_INTERNAL, u"OpenGL ES 预览初始化失败：" + api::exceptionText(error));
        }
        std::unique_ptr<media::PreviewRenderer> previous;
        bool shutDown = false;
        {
            std::lock_guard registry(state.registryMutex);
            shutDown = !state.initialised;
            if (shutDown) {
                previous = std::move(renderer);
            } else {
                applyImplicitValues(*renderer, readImplicitValues(state));
                previous = std::move(state.implicitPreview);
                state.implicitPreview = std::move(renderer);
                state.implicitPreviewWindow = target;
            }
        }
        previous.reset();
        if (shutDown)
            return api::api_failure(IM_RESULT_NOT_INITIALIZED, std::u16string(u"核心已在预览初始化期间关闭"));
        api::clearLastError();
        return IM_RESULT_OK;
    });
}

void im_detach_preview_window(void)
{
    api::guardExport([]() -> std::int32_t {
        auto& state = api::apiState();
        std::unique_ptr<media::PreviewRenderer> detached;
        std::lock_guard attach(state.previewAttachMutex);
        {
            std::lock_guard registry(state.registryMutex);
            detached = std::move(state.implicitPreview);
            state.implicitPreviewWindow = 0;
        }
        detached.reset();
        return IM_RESULT_OK;
    });
}

int32_t im_force_preview_refresh(void)
{
    return api::guardExport([]() -> std::int32_t {
        auto& state = api::apiState();
        std::lock_guard registry(state.registryMutex);
        if (!state.initialised)
            return api::api_failure(IM_RESULT_NOT_INITIALIZED, std::u16string(u"核心尚未初始化"));
        if (!state.implicitPreview)
            return api::api_failure(IM_RESULT_NOTHING_YET, std::u16string(u"当前没有已连接的预览窗口"));
        state.implicitPreview->requestRefresh();
        diagnostics::log("preview refresh requested");
        api::clearLastError();
        return IM_RESULT_OK;
    });
}

} // extern "C"
