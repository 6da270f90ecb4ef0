// Preview windows: a session's picture drawn straight into host windows, one renderer per window,
// each window owned by at most one session (or the implicit session) in the whole library.
#include "TavrinCore.h"
#include "api/ApiFailure.h"
#include "api/ApiState.h"
#include "api/ExportGuard.h"
#include "api/LiveSession.h"
#include "api/SessionRegistry.h"
#include "api/Validators.h"
#include "log/DiagnosticLog.h"
#include "media/PreviewRenderer.h"
#include "platform/preview_window.h"

#include <fmt/format.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace {

// Turns the export's window parameter into the integer handle that keys the preview maps. 0 stands
// for no window, which attach refuses and the output status accepts.
platform::WindowHandle windowOf(IM_WINDOW window)
{
    return reinterpret_cast<platform::WindowHandle>(window);
}

// Hands a new renderer the values kept in the context, so a window attached after a setter call
// looks like those attached before it. Rotation and opacity are not kept there and so are not set
// here. The caller must keep the context from changing meanwhile; attach does so by holding
// contextLock exclusively.
void applyContextValues(media::PreviewRenderer& renderer, const api::MultiSessionContext& context)
{
    const api::SessionSettings& settings = context.settings;
    renderer.setRenderSizeLimit(settings.renderMaxWidth, settings.renderMaxHeight);
    renderer.setRenderFpsLimit(settings.renderFpsLimit);
    renderer.setCornerProfile(context.cornerRadius, context.cornerExponent);
    renderer.setColorOutput(settings.colorPolicy);
    renderer.setImageAdjustments(settings.brightness, settings.contrast, settings.saturation, settings.gamma);
}

// Builds the callback through which a renderer fetches its picture. It holds the context weakly,
// because the context owns the renderer and a shared pointer back would keep both alive for good.
// The result is null once the context is gone or its session has been taken away, as well as
// whenever the session itself returns null.
media::PreviewFrameSource contextFrameSource(const std::shared_ptr<api::MultiSessionContext>& context)
{
    return [weak = std::weak_ptr<api::MultiSessionContext>(context)]() -> std::shared_ptr<const media::DecodedFrame> {
        const auto alive = weak.lock();
        if (!alive)
            return nullptr;
        // Shared, so several windows can fetch at once while the session pointer cannot be taken
        // away during the call. A thread that holds contextLock exclusively must therefore not
        // wait for a render thread of the same context.
        std::shared_lock lock(alive->contextLock);
        return alive->session ? alive->session->latestFrame() : nullptr;
    };
}

// The renderer of a window in a context, looked up under its preview mutex.
template <typename Apply>
bool withWindowRenderer(api::MultiSessionContext& context, platform::WindowHandle window, Apply&& apply)
{
    // Held through apply, so a detach or stop cannot take the renderer out of the map and destroy
    // it in mid-call.
    std::lock_guard lock(context.previewMutex);
    const auto found = context.previews.find(window);
    if (found == context.previews.end())
        return false;
    apply(*found->second);
    return true;
}

} // namespace

extern "C" {

// Locks nest in the order previewAttachMutex, contextLock, previewMutex. The search for earlier
// owners also takes registryMutex while contextLock is held, so code that holds registryMutex must
// not wait for a contextLock.
int32_t im_session_attach_preview(uint64_t handle, IM_WINDOW window)
{
    return api::guardExport([&]() -> std::int32_t {
        const platform::WindowHandle target = windowOf(window);
        const auto styles = platform::windowStyles(target);
        if (target == 0 || !styles)
            return api::api_failure(IM_RESULT_INVALID_ARGUMENT, "Invalid preview X11 window");
        auto& state = api::apiState();
        // Covers all sessions, not just this one: without it two sessions could both search for
        // owners of the same window, find none and each insert a renderer.
        std::lock_guard attach(state.previewAttachMutex);
        const auto context = api::lookupSession(handle);
        // An early check without contextLock, which turns away a session already stopping before
        // any waiting is done.
        if (!context || !context->previewsAllowed)
            return api::api_failure(IM_RESULT_INVALID_ARGUMENT, "Unknown session handle");
        diagnostics::log(fmt::format("session_preview_attach begin handle={} hwnd=0x{:X} style=0x{:X} exstyle=0x{:X}",
                                     handle, target, styles->style, styles->exStyle));
        std::unique_lock contextLock(context->contextLock);
        // A stop or destroy may have run while this thread waited for contextLock, so the state is
        // checked again. Destroy leaves the session pointer null; stop leaves it set and marks the
        // context stopped.
        if (!context->previewsAllowed || !context->session || context->stopped)
            return api::api_failure(IM_RESULT_INVALID_ARGUMENT, "Session is stopping");
        {
            std::lock_guard previewLock(context->previewMutex);
            // Attaching a window the session already has succeeds and only asks for a redraw. The
            // context values are not applied again, so a corner profile, opacity or rotation set
            // for this window stays.
            if (const auto found = context->previews.find(target); found != context->previews.end()) {
                found->second->requestRefresh();
                diagnostics::log(fmt::format("session_preview_attach reuse handle={} hwnd=0x{:X}", handle, target));
                api::clearLastError();
                return IM_RESULT_OK;
            }
        }
        try {
            // Taken before this context's own preview mutex, so no thread ever holds two preview
            // mutexes; the attach mutex keeps the window from changing hands meanwhile. The old
            // renderers go before the new one is built: a window takes one drawing surface at a
            // time. Their render threads wait only on their own owners' locks, none held here.
            api::takeWindowFromOwners(target, context.get()).clear();
            std::lock_guard previewLock(context->previewMutex);
            // The constructor must not wait for a first frame: the frame source needs contextLock
            // shared, and this thread holds it exclusively until the export returns.
            auto renderer = std::make_unique<media::PreviewRenderer>(target, contextFrameSource(context));
            applyContextValues(*renderer, *context);
            // Inserted last and fully configured, so an exception while building the renderer
            // leaves the session's map without an entry for the window.
            context->previews.emplace(target, std::move(renderer));
        } catch (const std::exception& error) {
            return api::api_failure(IM_RESULT_INTERNAL,
                                    u"Could not attach session preview: " + api::exceptionText(error));
        }
        diagnostics::log(fmt::format("session_preview_attach complete handle={} hwnd=0x{:X}", handle, target));
        api::clearLastError();
        return IM_RESULT_OK;
    });
}

// An unknown handle or window is not an error here, and the guard's result is dropped because the
// export returns nothing.
void im_session_detach_preview(uint64_t handle, IM_WINDOW window)
{
    api::guardExport([&]() -> std::int32_t {
        // Declared outside the lookup so the renderer can leave the map under the preview mutex
        // and be destroyed after that mutex is released.
        std::unique_ptr<media::PreviewRenderer> detached;
        std::lock_guard attach(api::apiState().previewAttachMutex);
        if (const auto context = api::lookupSession(handle)) {
            std::lock_guard lock(context->previewMutex);
            const auto found = context->previews.find(windowOf(window));
            if (found != context->previews.end()) {
                detached = std::move(found->second);
                context->previews.erase(found);
            }
        }
        // Destroyed while the attach mutex is still held, so no other attach can build a renderer
        // on this window before the old one has given it up.
        detached.reset();
        return IM_RESULT_OK;
    });
}

int32_t im_session_force_preview_refresh(uint64_t handle)
{
    return api::guardExport([&]() -> std::int32_t {
        const auto context = api::lookupSession(handle);
        if (!context)
            return api::api_failure(IM_RESULT_INVALID_ARGUMENT, "Unknown session handle");
        std::lock_guard lock(context->previewMutex);
        // A known session without windows gets its own result code, so the caller can tell it from
        // a bad handle.
        if (context->previews.empty())
            return api::api_failure(IM_RESULT_NOTHING_YET, "Session preview is detached");
        for (auto& entry : context->previews)
            entry.second->requestRefresh();
        return IM_RESULT_OK;
    });
}

// Sets the profile for the session and all its present windows, replacing any profile set for a
// single window before.
int32_t im_session_set_corner_profile(uint64_t handle, float radius, float exponent)
{
    return api::guardExport([&]() -> std::int32_t {
        if (!api::isValidCornerProfile(radius, exponent))
            return api::api_failure(IM_RESULT_INVALID_ARGUMENT, "Invalid corner profile");
        // Stored in the context first, because attach reads it from there for windows that come
        // later; the present renderers are updated separately below.
        const std::int32_t stored = api::withLiveSession(handle, [&](api::MultiSessionContext& context) {
            context.cornerRadius = radius;
            context.cornerExponent = exponent;
        });
        if (stored != IM_RESULT_OK)
            return stored;
        // The session may have been destroyed since the values were stored. Then there is no
        // renderer left to update, and the call still succeeds.
        if (const auto context = api::lookupSession(handle))
            api::forEachPreview(*context, [&](media::PreviewRenderer& renderer) { renderer.setCornerProfile(radius, exponent); });
        return IM_RESULT_OK;
    });
}

int32_t im_session_set_image_adjustments(uint64_t handle, float brightness, float contrast, float saturation,
                                         float gamma)
{
    return api::guardExport([&]() -> std::int32_t {
        // All four values are checked before one is stored, so a bad gamma leaves the brightness
        // as it was too.
        if (!api::isValidImageAdjustments(brightness, contrast, saturation, gamma))
            return api::api_failure(IM_RESULT_INVALID_ARGUMENT, "Invalid image adjustments");
        const std::int32_t stored = api::withLiveSession(handle, [&](api::MultiSessionContext& context) {
            context.settings.brightness = brightness;
            context.settings.contrast = contrast;
            context.settings.saturation = saturation;
            context.settings.gamma = gamma;
        });
        if (stored != IM_RESULT_OK)
            return stored;
        if (const auto context = api::lookupSession(handle)) {
            api::forEachPreview(*context, [&](media::PreviewRenderer& renderer) {
                renderer.setImageAdjustments(brightness, contrast, saturation, gamma);
            });
        }
        diagnostics::log(fmt::format("multi_session image_adjustments handle={} brightness={:.3f} contrast={:.3f} "
                                     "saturation={:.3f} gamma={:.3f}",
                                     handle, brightness, contrast, saturation, gamma));
        api::clearLastError();
        return IM_RESULT_OK;
    });
}

// Changes one renderer and leaves the context alone. The profile lasts until the session-wide
// setter replaces it or the window is detached; a fresh attach starts from the session's profile
// again.
int32_t im_session_set_window_corner_profile(uint64_t handle, IM_WINDOW window, float radius, float exponent)
{
    return api::guardExport([&]() -> std::int32_t {
        if (!api::isValidCornerProfile(radius, exponent))
            return api::api_failure(IM_RESULT_INVALID_ARGUMENT, "Invalid window corner profile");
        const auto context = api::lookupSession(handle);
        if (!context)
            return api::api_failure(IM_RESULT_INVALID_ARGUMENT, "Unknown session handle");
        if (!withWindowRenderer(*context, windowOf(window),
                                [&](media::PreviewRenderer& renderer) { renderer.setCornerProfile(radius, exponent); }))
            return api::api_failure(IM_RESULT_INVALID_ARGUMENT, "Unknown preview window");
        return IM_RESULT_OK;
    });
}

int32_t im_session_set_window_opacity(uint64_t handle, IM_WINDOW window, float opacity)
{
    return api::guardExport([&]() -> std::int32_t {
        if (!api::isValidWindowOpacity(opacity))
            return api::api_failure(IM_RESULT_INVALID_ARGUMENT, "Invalid window opacity");
        const auto context = api::lookupSession(handle);
        if (!context)
            return api::api_failure(IM_RESULT_INVALID_ARGUMENT, "Unknown session handle");
        const auto styles = platform::windowStyles(windowOf(window));
        // Opacity is accepted only for a window created without a redirection bitmap. For another
        // window the renderer is not even looked up, and the caller gets the same failure as for a
        // window that is not attached.
        const bool composition = styles && (styles->exStyle & platform::windowExStyleNoRedirectionBitmap) != 0;
        const bool applied = composition && withWindowRenderer(*context, windowOf(window), [&](media::PreviewRenderer& renderer) {
            renderer.setOpacity(opacity);
        });
        if (!applied)
            return api::api_failure(IM_RESULT_INVALID_ARGUMENT, "Unknown composition preview window");
        api::clearLastError();
        return IM_RESULT_OK;
    });
}

int32_t im_session_set_window_rotation(uint64_t handle, IM_WINDOW window, int32_t quarterTurns)
{
    return api::guardExport([&]() -> std::int32_t {
        const auto context = api::lookupSession(handle);
        if (!context)
            return api::api_failure(IM_RESULT_INVALID_ARGUMENT, "Unknown session handle");
        // Taken before the preview mutex, the same order as in attach, and held to the end so the
        // session cannot be marked stopped between the check and the rotation.
        std::shared_lock lock(context->contextLock);
        if (!context->session || context->stopped)
            return api::api_failure(IM_RESULT_INVALID_ARGUMENT, "Session is stopped");
        // Brings any count of quarter turns into 0 to 3. The remainder keeps the sign of its
        // operand, hence the added 4: -1 gives -1, then 3, and stays 3; 5 gives 1, then 5, then 1.
        const auto turns = static_cast<std::uint32_t>(((quarterTurns % 4) + 4) % 4);
        if (!withWindowRenderer(*context, windowOf(window),
                                [&](media::PreviewRenderer& renderer) { renderer.setRotation(turns); }))
            return api::api_failure(IM_RESULT_INVALID_ARGUMENT, "Unknown preview window");
        return IM_RESULT_OK;
    });
}

int32_t im_session_get_video_output_status(uint64_t handle, IM_WINDOW window, MirrorAbi_VideoOutputStatus* status)
{
    return api::guardExport([&]() -> std::int32_t {
        // The caller fills in size before the call; a different value means a record of another
        // layout, which must not be written to.
        if (status == nullptr || status->size != sizeof(MirrorAbi::VideoOutputStatus))
            return api::api_failure(IM_RESULT_INVALID_ARGUMENT, "Invalid VideoOutputStatus");
        const platform::WindowHandle target = windowOf(window);
        // Window 0 is allowed and asks for the decoder state alone; the fields about the picture
        // then keep the defaults of PreviewOutputStatus.
        if (target != 0 && !platform::isWindow(target))
            return api::api_failure(IM_RESULT_INVALID_ARGUMENT, "Invalid preview X11 window");
        const auto context = api::lookupSession(handle);
        if (!context)
            return api::api_failure(IM_RESULT_INVALID_ARGUMENT, "Unknown session handle");
        capture::DecoderSwitchStatus decoder;
        {
            std::shared_lock lock(context->contextLock);
            if (!context->session || context->stopped)
                return api::api_failure(IM_RESULT_INVALID_ARGUMENT, "Session is stopped");
            // Copied out so that contextLock is released before the preview mutex is taken.
            decoder = context->session->decoderSwitchStatus();
        }
        media::PreviewOutputStatus output;
        if (target != 0 && !withWindowRenderer(*context, target, [&](media::PreviewRenderer& renderer) {
                output = renderer.outputStatus();
            }))
            return api::api_failure(IM_RESULT_INVALID_ARGUMENT, "Preview renderer is not attached");
        // Nothing is written to the record before this point, so a failed call leaves it as the
        // caller passed it. The size is saved because the reset overwrites the whole record.
        const std::uint32_t size = status->size;
        *status = MirrorAbi::VideoOutputStatus{};
        status->size = size;
        status->version = IM_API_VERSION;
        status->displayColorMode = output.monitorAdvancedColor;
        status->frameClassified = output.sourceKnown;
        status->hdrFrame = output.sourceHdr;
        status->hdrPresentation = output.hdrOutputActive;
        status->hdrActive = output.hdrEndToEnd;
        status->colorOutput = output.colorOutputPreference;
        status->requestedDecoderPolicy = decoder.requestedPolicy;
        status->appliedDecoderPolicy = decoder.appliedPolicy;
        status->decoderSwitchState = decoder.status;
        // The session interface carries no switch reason yet.
        status->decoderSwitchReason = 0;
        status->requestedGeneration = decoder.requestedGeneration;
        status->appliedGeneration = decoder.appliedGeneration;
        api::clearLastError();
        return IM_RESULT_OK;
    });
}

} // extern "C"
