/*
 * Pulls decoded frames from a callback on a dedicated thread, uploads their planes, draws them
 * through the GL device and presents them in the host window. Host threads leave settings in
 * atomics, or behind a mutex for the image adjustments, and the next render pass picks them up; a
 * redraw flag makes an unchanged frame draw again. PreviewOutputController decides the surface
 * format and whether the target may be drawn to. A pass that fails throws to the thread's loop,
 * which logs, waits and tries again, with a device rebuild first if the device was marked lost.
 * The first device is built on the constructing thread and handed over before the loop starts.
 */
#include "media/PreviewRenderer.h"

#include "log/DiagnosticLog.h"
#include "media/CpuFrameMaterializer.h"
#include "media/GlPreviewDevice.h"
#include "media/MediaNames.h"
#include "media/PreviewLayout.h"
#include "media/PreviewResultCodes.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace media {
namespace {

// A window carrying this property is drawn with square corners, as a maximised one is.
constexpr const char* fullScreenProperty = "TavrinFullScreen";
// Highest frame cap a host can set. A cap of 0 is separate and means no pacing at all.
constexpr std::uint32_t maxFps = 120;
// 16 ms: the shortest time between two accepted window resizes.
constexpr std::int64_t resizeDebounceNs = 16'000'000;

// Deadlines are compared against this clock because it is monotonic, so a change of the wall clock
// cannot stall or rush the loop.
std::int64_t steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void sleepMs(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Joins both corner values into one word, exponent in the high half and radius in the low half, so
// a single atomic store publishes them together and a reader cannot mix values from two calls.
std::uint64_t packCorners(float radius, float exponent)
{
    return (std::uint64_t(std::bit_cast<std::uint32_t>(exponent)) << 32) | std::bit_cast<std::uint32_t>(radius);
}

// Thins the periodic log lines: counts 1, 2 and 3 pass, then 300, 600 and so on.
bool thinnedCount(std::uint64_t count)
{
    return count <= 3 || count % 300 == 0;
}

// Bit 40 is set in every signature, so the result is not 0 even when all fields are. That leaves 0
// in loggedSignature_ free to mean that the colour line must be logged again.
std::uint64_t colorSignature(const DecodedFrame& frame)
{
    const ColorDescription& c = frame.color;
    return std::uint64_t(frame.pixelFormat) << 32 | std::uint64_t(c.primaries) << 24 | std::uint64_t(c.transfer) << 16
           | std::uint64_t(c.matrix) << 8 | std::uint64_t(c.range) | (1ull << 40);
}

} // namespace

// The controller's callbacks and swapChain_.owner hold this object's address, so it must stay
// where it was built. PreviewRenderer keeps it behind a unique_ptr, and moving the holder leaves
// it in place.
class PreviewRenderer::Impl {
public:
    Impl(platform::WindowHandle window, PreviewFrameSource frameSource,
         std::unique_ptr<platform::DisplayOutputs> outputs)
        : window_(platform::PreviewWindow::open(window)), frameSource_(std::move(frameSource)),
          outputs_(std::move(outputs)),
          output_(*outputs_, swapChain_, [this] { rebuildDevice(); }, [this] { loggedSignature_ = 0; },
                  [this] { redraw_.store(true); })
    {
        // Runs before the thread exists, so an exception here leaves no thread to stop.
        createDeviceResources();
        // A GL context can be current on one thread at a time; it has to be let go here before the
        // render thread can take it in passOnce.
        device_->releaseCurrent();
        thread_ = std::thread([this] { renderThreadMain(); });
    }

    ~Impl()
    {
        // The loop tests this flag between passes, so the join waits for the pass in progress to
        // end.
        stop_.store(true);
        if (thread_.joinable())
            thread_.join();
        // The render thread reads the source and the last frame without a lock, so they are
        // dropped after the join.
        frameSource_ = nullptr;
        lastFrame_.reset();
        // The render thread released the context on its way out; it is made current here so the
        // device's GL objects are deleted with their context bound.
        if (device_)
            device_->makeCurrent();
        device_.reset();
    }

    // Settings, from host threads.
    void requestRefresh() { redraw_.store(true); }
    // Needs no redraw flag, because passOnce tests clear_ before it paces or fetches a frame.
    void requestClear() { clear_.store(true); }
    void setRenderFpsLimit(std::uint32_t fps)
    {
        // A request for 500 is stored as 120; 0 stays 0 and turns pacing off.
        fpsLimit_.store(std::min(fps, maxFps));
        redraw_.store(true);
    }
    void setRenderSizeLimit(std::uint32_t width, std::uint32_t height)
    {
        // Width in the high half, height in the low half: 1280x720 becomes 0x00000500000002D0. A
        // zero in either half switches the limit off in drawFrame.
        sizeLimit_.store(std::uint64_t(width) << 32 | height);
        redraw_.store(true);
    }
    void setCornerProfile(float radius, float exponent)
    {
        // The radius is a fraction of the size, at most one half; 0 turns rounding off in
        // roundCornersWanted.
        corners_.store(packCorners(std::clamp(radius, 0.0f, 0.5f), std::clamp(exponent, 1.5f, 8.0f)));
        redraw_.store(true);
    }
    void setImageAdjustments(float brightness, float contrast, float saturation, float gamma)
    {
        {
            std::lock_guard lock(adjustmentsMutex_);
            adjustments_ = {brightness, contrast, saturation, gamma};
        }
        // Raised after the values are in place, so the pass that consumes the flag reads the new
        // ones.
        redraw_.store(true);
    }
    void setRotation(std::uint32_t rotation)
    {
        rotation_.store(rotation);
        redraw_.store(true);
    }
    void setOpacity(float opacity)
    {
        // NaN and infinity are ignored, and the floor of 0.1 keeps the window from vanishing. No
        // redraw is asked for: passOnce hands opacity to the window itself, in composition mode,
        // without drawing.
        if (std::isfinite(opacity))
            opacity_.store(std::clamp(opacity, 0.1f, 1.0f));
    }
    void setColorOutput(std::uint8_t preference) { output_.setColorOutput(preference); }
    PreviewOutputStatus outputStatus() const { return output_.outputStatus(); }
    std::uint64_t renderedFrames() const { return rendered_.load(); }

private:
    // The swap chain steps reach whichever device is current, including one built by a rebuild.
    struct SwapChainForward final : PreviewSwapChain {
        Impl* owner = nullptr;
        void releaseTargets() override
        {
            if (owner->device_)
                owner->device_->releaseTargets();
        }
        std::uint32_t resizeBuffers(bool halfFloat) override
        {
            // With no device the answer is a failing word that classifies as Transient, not as
            // DeviceLost.
            return owner->device_ ? owner->device_->resizeBuffers(halfFloat) : preview_result::pointer;
        }
        std::uint32_t setColorSpace(bool scrgb) override
        {
            return owner->device_ ? owner->device_->setColorSpace(scrgb) : preview_result::pointer;
        }
        std::uint32_t recreateTarget() override
        {
            return owner->device_ ? owner->device_->recreateTarget() : preview_result::pointer;
        }
    };

    // Shared by the constructor and rebuildDevice. The device must exist before the output state
    // is reset, and that reset must come before the black frame, which is skipped while the target
    // is invalid.
    void createDeviceResources()
    {
        swapChain_.owner = this;
        const auto size = window_->clientSize();
        // An unknown or zero client size becomes 1x1; handleResize takes up the real size once
        // there is one.
        width_ = std::max(size ? size->width : 1u, 1u);
        height_ = std::max(size ? size->height : 1u, 1u);
        const platform::WindowStyles styles = window_->styles();
        // Composition mode needs both a top-level window and the no-redirection style. It turns on
        // transparent clears, the corner mask and window opacity; other windows are cleared to
        // opaque black.
        composition_ = (styles.style & platform::windowStyleChild) == 0
                       && (styles.exStyle & platform::windowExStyleNoRedirectionBitmap) != 0;
        output_.probeAtCreation(*window_, steadyNowNs());
        device_ = std::make_unique<GlPreviewDevice>(*window_, composition_);
        if (composition_) {
            // Remembered so that passOnce calls the window again just when the value changes.
            appliedOpacity_ = opacity_.load();
            window_->setOpacity(appliedOpacity_);
        }
        output_.resetAfterCreation();
        presentBlackFrame();
        const PreviewOutputStatus status = output_.outputStatus();
        diagnostics::log(fmt::format(
            "d3d_preview initialized feature_level=0x{:04X} target={}x{} mode={} output={} hdr_monitor={}", 0xB100,
            width_, height_, composition_ ? "composition" : "hwnd",
            output_.hdrOutputActive() ? "scrgb_fp16" : "sdr_bgra8",
            status.monitorAdvancedColor == 2   ? "hdr"
            : status.monitorAdvancedColor == 1 ? "sdr"
                                               : "unknown"));
    }

    // Works with or without a device, since a failed rebuild calls it a second time. Pacing,
    // debounce and the logged render size start afresh, while lastFrame_ is kept so the picture
    // can come back without waiting for a new frame.
    void releaseDeviceResources()
    {
        if (device_)
            device_->releaseTargets();
        device_.reset();
        haveLocalRender_ = false;
        fpsInUse_ = 0;
        deadlineNs_ = 0;
        debounceNs_ = 0;
        output_.markReleased();
    }

    std::uint32_t removedReason()
    {
        // This counts as a failure, so an error raised while there is no device also marks it
        // lost.
        if (!device_)
            return preview_result::pointer;
        return device_->lost() ? preview_result::deviceRemoved : preview_result::ok;
    }

    // Called by passOnce and, through the constructor's callback, by the controller. A failure
    // drops whatever was half built and rethrows; the loop then waits 100 ms, and the next pass
    // finds no device and tries again.
    void rebuildDevice()
    {
        diagnostics::log(fmt::format("d3d_preview device_rebuild_begin removed_hr=0x{:08X}", removedReason()));
        releaseDeviceResources();
        try {
            createDeviceResources();
        } catch (...) {
            releaseDeviceResources();
            diagnostics::log("d3d_preview device_rebuild_failed");
            throw;
        }
        // The new surface holds just the black frame, so the last picture has to be drawn again.
        redraw_.store(true);
        loggedSignature_ = 0;
        diagnostics::log("d3d_preview device_rebuild_complete");
    }

    bool roundCornersWanted()
    {
        // The cast keeps the low 32 bits, where packCorners puts the radius.
        const float radius = std::bit_cast<float>(static_cast<std::uint32_t>(corners_.load()));
        return radius > 0 && !window_->maximised() && !window_->hasProperty(fullScreenProperty);
    }

    ShapeInputs shapeInputs(float width, float height, bool corners, std::uint32_t turns)
    {
        // Loaded once, so the radius and exponent used in one draw come from the same call.
        const std::uint64_t packed = corners_.load();
        ShapeInputs inputs;
        inputs.width = width;
        inputs.height = height;
        inputs.corners = corners;
        inputs.cornerRadiusFraction = std::bit_cast<float>(static_cast<std::uint32_t>(packed));
        inputs.cornerExponent = std::bit_cast<float>(static_cast<std::uint32_t>(packed >> 32));
        inputs.quarterTurns = turns;
        inputs.hdrSurface = output_.hdrOutputActive();
        inputs.colorOutputPreference = output_.colorOutputPreference();
        std::lock_guard lock(adjustmentsMutex_);
        inputs.adjustments = adjustments_;
        return inputs;
    }

    // Lays black over the whole window, fading out at the rounded corners. The picture then covers
    // its own viewport, so the bars around it stay black instead of transparent. It leaves the
    // viewport on the full window, and callers must set their own afterwards.
    void drawCornerMask(bool corners)
    {
        device_->setViewport({0, 0, float(width_), float(height_)});
        device_->draw(PreviewProgram::Mask, makeShapeConstants(shapeInputs(float(width_), float(height_), corners, 0),
                                                               nullptr));
    }

    // Does nothing without a device or a valid target. Any failing word throws here,
    // wasStillDrawing included, whereas drawFrame takes that one as a reason to retry.
    void presentBlackFrame()
    {
        if (!device_ || !output_.state().targetValid)
            return;
        device_->bindBackBuffer(width_, height_);
        if (composition_) {
            device_->clear(0, 0, 0, 0);
            drawCornerMask(roundCornersWanted());
        } else {
            device_->clear(0, 0, 0, 1);
        }
        const std::uint32_t result = device_->present(true);
        if (preview_result::failed(result))
            throw std::runtime_error(fmt::format("Present black frame failed: 0x{:08X}", result));
    }

    // Returns true when a new size was taken over. A zero size, as a minimised window may report,
    // is ignored and the old one kept.
    bool handleResize(std::int64_t now)
    {
        const auto size = window_->clientSize();
        if (!size || size->width == 0 || size->height == 0 || (size->width == width_ && size->height == height_))
            return false;
        // A change that comes too early is not lost, since the sizes are compared again on each
        // pass. After a resize accepted at 0 ms, one made at 5 ms is taken up by the first pass at
        // or after 16 ms.
        if (now < debounceNs_)
            return false;
        debounceNs_ = now + resizeDebounceNs;
        // The window surface follows the window by itself; the new size takes effect at the next
        // draw, so only the stored size and the target's validity change here.
        output_.setTargetValid(false);
        width_ = size->width;
        height_ = size->height;
        const std::uint32_t target = device_->recreateTarget();
        output_.setTargetValid(!preview_result::failed(target));
        // Just a lost device throws. After another failure the target stays marked invalid, and
        // passOnce holds back drawing while that lasts.
        if (classifyOutputFailure(target) == PreviewOutputFailure::DeviceLost) {
            output_.markDeviceLost();
            throw std::runtime_error(fmt::format("recreate resized swap-chain target failed: 0x{:08X}", target));
        }
        redraw_.store(true);
        return true;
    }

    // A frame that exists solely as a shared texture is first brought into CPU memory. False means
    // this failed and nothing was uploaded.
    bool uploadFrame(const DecodedFrame& frame)
    {
        if (!frame.hasCpuPlanes() && frame.sharedTexture) {
            // The frame is const and shared with others, so the planes are filled in on a copy of
            // the record.
            DecodedFrame copy = frame;
            if (!materializeCpuFrame(copy))
                return false;
            device_->uploadPlanes(copy);
            return true;
        }
        device_->uploadPlanes(frame);
        return true;
    }

    // Returns 0 once the frame is presented, 1 when it should be retried soon and 2 when the
    // window is covered and the caller can wait longer. Throws when presenting really failed.
    int drawFrame(const DecodedFrame& frame)
    {
        if (width_ == 0 || height_ == 0 || !uploadFrame(frame))
            return 1;
        const std::uint64_t signature = colorSignature(frame);
        // Logs once per change of format or colour description, not once per frame.
        if (signature != loggedSignature_) {
            loggedSignature_ = signature;
            const bool hdrSource = isHdrTransfer(frame.color.transfer);
            const std::uint8_t preference = output_.colorOutputPreference();
            diagnostics::log(fmt::format(
                "d3d_preview color format={} primaries={} transfer={} matrix={} range={} source_hdr={} output={} "
                "policy={}",
                pixelFormatName(frame.pixelFormat), colorPrimariesName(frame.color.primaries),
                transferFunctionName(frame.color.transfer), ycbcrMatrixName(frame.color.matrix),
                colorRangeName(frame.color.range), hdrSource ? "true" : "false",
                output_.hdrOutputActive() && hdrSource && preference != 1 ? "hdr_scrgb" : "sdr_tonemap", preference));
        }
        const std::uint32_t turns = previewQuarterTurns(rotation_.load());
        // An odd number of quarter turns swaps the sides: a 1920x1080 frame turned once is fitted
        // as 1080x1920.
        const bool odd = turns % 2 == 1;
        const float fitWidth = float(odd ? frame.height : frame.width);
        const float fitHeight = float(odd ? frame.width : frame.height);
        const PreviewViewport viewport = fitPreviewViewport(fitWidth, fitHeight, float(width_), float(height_));

        const std::uint64_t limit = sizeLimit_.load();
        const auto limitWidth = static_cast<std::uint32_t>(limit >> 32);
        const auto limitHeight = static_cast<std::uint32_t>(limit);
        const PreviewRenderSize reduced = reducedPreviewSize(frame.width, frame.height, limitWidth, limitHeight, turns);
        // The detour through a smaller target is taken when the picture would otherwise cover more
        // pixels than the limit allows. With a reduced size of 1280x720, a 1920x1080 viewport goes
        // this way and a 1280x720 one is drawn directly. The half pixel absorbs fractional
        // viewport sizes.
        const bool limited = limitWidth > 0 && limitHeight > 0 && reduced.reduced
                             && (viewport.width > float(reduced.width) + 0.5f
                                 || viewport.height > float(reduced.height) + 0.5f);
        // These two sizes serve the change check and the log lines; the draws below use the
        // viewport and the reduced size themselves.
        const std::uint32_t renderWidth =
            limited ? reduced.width : std::max(static_cast<std::uint32_t>(std::lround(viewport.width)), 1u);
        const std::uint32_t renderHeight =
            limited ? reduced.height : std::max(static_cast<std::uint32_t>(std::lround(viewport.height)), 1u);
        if (!haveLocalRender_ || renderWidth != localWidth_ || renderHeight != localHeight_ || limited != limitedPath_) {
            haveLocalRender_ = true;
            localWidth_ = renderWidth;
            localHeight_ = renderHeight;
            limitedPath_ = limited;
            diagnostics::log(fmt::format("d3d_preview local_render={}x{} mode={} source={}x{} window={}x{} limit={}x{}",
                                         renderWidth, renderHeight, limited ? "limited" : "direct", frame.width,
                                         frame.height, width_, height_, limitWidth, limitHeight));
        }

        const bool corners = roundCornersWanted();
        const float clearAlpha = composition_ ? 0.0f : 1.0f;
        if (!limited) {
            device_->bindBackBuffer(width_, height_);
            device_->clear(0, 0, 0, clearAlpha);
            if (composition_)
                drawCornerMask(corners);
            device_->setViewport(viewport);
            // The shape size is the window's rather than the viewport's, because the shader
            // measures corners in window pixels.
            device_->draw(PreviewProgram::Picture,
                          makeShapeConstants(shapeInputs(float(width_), float(height_), corners, turns), &frame));
        } else {
            // Two passes: the picture is converted, adjusted and rotated into the small target,
            // then scaled up to the window. Corners are left out of the first pass, since they
            // must follow the window's outline and not the small target's.
            device_->ensureLimitedTarget(reduced.width, reduced.height, limitWidth, limitHeight, width_, height_);
            device_->bindLimitedTarget();
            device_->setViewport({0, 0, float(reduced.width), float(reduced.height)});
            device_->clear(0, 0, 0, 1);
            device_->draw(PreviewProgram::Picture,
                          makeShapeConstants(
                              shapeInputs(float(reduced.width), float(reduced.height), false, turns), &frame));
            device_->bindBackBuffer(width_, height_);
            device_->clear(0, 0, 0, clearAlpha);
            if (composition_)
                drawCornerMask(corners);
            device_->setViewport(viewport);
            // Turns are 0 because the first pass already rotated the picture; a second rotation
            // would turn it twice.
            device_->draw(PreviewProgram::Copy,
                          makeShapeConstants(shapeInputs(float(width_), float(height_), corners, 0), nullptr));
        }

        const std::uint32_t presented = device_->present(window_->viewable());
        // wasStillDrawing has the failure bit set but means the surface is busy, so it falls
        // through to a retry.
        if (preview_result::failed(presented) && presented != preview_result::wasStillDrawing) {
            if (classifyOutputFailure(presented) == PreviewOutputFailure::DeviceLost)
                output_.markDeviceLost();
            throw std::runtime_error(fmt::format("Present failed: 0x{:08X}", presented));
        }
        // statusOccluded has the failure bit clear, which is why it gets past the check above and
        // is told apart here.
        if (presented != preview_result::ok)
            return presented == preview_result::statusOccluded ? 2 : 1;

        const std::uint64_t count = rendered_.fetch_add(1) + 1;
        const std::int64_t now = steadyNowNs();
        if (count == 1)
            firstPresentNs_ = now;
        if (thinnedCount(count)) {
            const double seconds = double(now - firstPresentNs_) / 1e9;
            // Averages the gaps since the first present, one fewer than the frames: frame 300
            // after 5 s gives 299 / 5 = 59.80. At the first frame the time is 0 and the rate is
            // reported as 0.
            const double submitFps = seconds > 0 ? double(count - 1) / seconds : 0.0;
            diagnostics::log(fmt::format(
                "d3d_preview render={} timestamp={} submit_fps={:.2f} display_fps={} fps_cap={} render={}x{} "
                "stats_hr=0x{:08X}",
                count, frame.timestamp, submitFps, "unavailable", fpsLimit_.load(), renderWidth, renderHeight,
                preview_result::notImplemented));
        }
        return 0;
    }

    // One turn of the loop: recover the device, apply opacity and size, serve a clear, pace, fetch
    // a frame, settle the output, draw. Exits with nothing to draw sleep briefly so the loop does
    // not spin.
    void passOnce()
    {
        if (output_.state().failure == PreviewOutputFailure::DeviceLost || !device_)
            rebuildDevice();
        // A failure here marks the device lost, so the next pass begins with a rebuild.
        if (!device_->makeCurrent() || device_->lost()) {
            output_.markDeviceLost();
            throw std::runtime_error(fmt::format("eglMakeCurrent failed: 0x{:08X}", removedReason()));
        }
        if (composition_) {
            const float opacity = opacity_.load();
            if (opacity != appliedOpacity_) {
                window_->setOpacity(opacity);
                appliedOpacity_ = opacity;
            }
        }
        const std::int64_t now = steadyNowNs();
        const bool resized = handleResize(now);

        // The exchange consumes the request. Dropping lastFrame_ keeps a later redraw from
        // bringing the old picture back, and the zeroed timestamp lets a frame with the same
        // timestamp be drawn again.
        if (clear_.exchange(false)) {
            lastFrame_.reset();
            lastRenderedTimestamp_ = 0;
            output_.setSourceRange(0);
            redraw_.store(false);
            presentBlackFrame();
            diagnostics::log("d3d_preview cleared");
            return;
        }

        const std::uint32_t limit = fpsLimit_.load();
        if (limit == 0) {
            fpsInUse_ = 0;
            deadlineNs_ = 0;
        } else {
            const std::uint32_t fps = std::clamp(limit, 1u, maxFps);
            // A new cap, or a deadline of 0, starts the schedule now, so the first frame under it
            // is not held back.
            if (fps != fpsInUse_ || deadlineNs_ == 0) {
                fpsInUse_ = fps;
                deadlineNs_ = now;
            }
            // Passes within 4 ms of the deadline go ahead: with a deadline at 10 ms, a pass at 5
            // ms sleeps and one at 6 ms draws. The redraw flag has not been consumed yet, so a
            // request survives the wait.
            if (!resized && deadlineNs_ > now + 4'000'000) {
                sleepMs(1);
                return;
            }
        }

        // Taken before the frame and settings are read; a request that arrives later sets the flag
        // again and gets its own pass.
        const bool redraw = redraw_.exchange(false);
        std::shared_ptr<const DecodedFrame> frame = frameSource_ ? frameSource_() : nullptr;
        // Timestamp 0 counts as no frame, which lets lastRenderedTimestamp_ use 0 for nothing
        // drawn.
        if (frame && frame->timestamp == 0)
            frame.reset();
        if (!frame && redraw)
            frame = lastFrame_;
        if (!frame) {
            if (resized && output_.state().targetValid)
                presentBlackFrame();
            // With nothing to draw yet, the request is put back to wait for the first frame.
            if (redraw)
                redraw_.store(true);
            sleepMs(1);
            return;
        }
        lastFrame_ = frame;
        const bool changed = output_.updateOutput(*window_, *frame, steadyNowNs());
        if (!output_.state().targetValid) {
            redraw_.store(true);
            sleepMs(1);
            return;
        }
        // The source may hand out the same frame again; it is skipped unless the output, the size
        // or a setting changed.
        if (!changed && !resized && !redraw && frame->timestamp == lastRenderedTimestamp_) {
            sleepMs(1);
            return;
        }
        const std::int64_t started = steadyNowNs();
        const int result = drawFrame(*frame);
        const std::int64_t finished = steadyNowNs();
        if (result != 0) {
            // The flag was consumed above, so it is raised again to retry this frame even if no
            // newer one arrives.
            redraw_.store(true);
            sleepMs(result == 2 ? 100 : 1);
            return;
        }
        lastRenderedTimestamp_ = frame->timestamp;
        if (fpsInUse_ != 0) {
            const std::int64_t interval = 1'000'000'000 / fpsInUse_;
            // Moves in whole intervals, so missed slots are skipped and the rhythm does not drift.
            // At 60 fps, a deadline at 100 ms and a finish at 120 ms lead to about 133.3 ms.
            while (deadlineNs_ <= finished)
                deadlineNs_ += interval;
        }
        const double renderMs = double(finished - started) / 1e6;
        const std::uint64_t count = rendered_.load();
        // Slow draws of 20 ms or more are logged each time, the others thinned.
        if (renderMs >= 20.0 || thinnedCount(count))
            diagnostics::log(fmt::format("d3d_preview timing render={} render_ms={:.3f}", count, renderMs));
    }

    void renderThreadMain()
    {
        while (!stop_.load() && window_->exists()) {
            try {
                passOnce();
            } catch (const std::exception& error) {
                // The failed pass may have consumed the flag already, so it is set again for the
                // retry.
                redraw_.store(true);
                const std::uint32_t reason = removedReason();
                if (preview_result::failed(reason))
                    output_.markDeviceLost();
                diagnostics::log(fmt::format("d3d_preview error={} removed_hr=0x{:08X}", error.what(), reason));
                sleepMs(100);
            }
        }
        // Lets the destructor make the context current on its own thread.
        if (device_)
            device_->releaseCurrent();
        diagnostics::log(fmt::format("d3d_preview stopped rendered={}", rendered_.load()));
    }

    std::unique_ptr<platform::PreviewWindow> window_;
    PreviewFrameSource frameSource_;
    // Members are built in this order, and output_ receives references to outputs_ and swapChain_,
    // so both must stay declared ahead of it.
    std::unique_ptr<platform::DisplayOutputs> outputs_;
    SwapChainForward swapChain_;
    PreviewOutputController output_;
    std::unique_ptr<GlPreviewDevice> device_;
    std::thread thread_;

    std::atomic<bool> stop_{false};
    std::atomic<bool> redraw_{true};
    std::atomic<bool> clear_{false};
    std::atomic<std::uint32_t> fpsLimit_{60};
    std::atomic<std::uint64_t> sizeLimit_{0};
    std::atomic<std::uint64_t> corners_{packCorners(0.1784f, 2.36f)};
    std::atomic<std::uint32_t> rotation_{0};
    std::atomic<float> opacity_{1.0f};
    std::mutex adjustmentsMutex_;
    ImageAdjustments adjustments_;
    std::atomic<std::uint64_t> rendered_{0};

    // The fields from here on have no lock: the render thread uses them, and the constructor and
    // destructor touch them just while that thread is not running.
    bool composition_ = false;
    float appliedOpacity_ = 1.0f;
    std::uint32_t width_ = 1;
    std::uint32_t height_ = 1;
    std::int64_t debounceNs_ = 0;
    std::uint32_t fpsInUse_ = 0;
    std::int64_t deadlineNs_ = 0;
    std::shared_ptr<const DecodedFrame> lastFrame_;
    std::int64_t lastRenderedTimestamp_ = 0;
    std::int64_t firstPresentNs_ = 0;
    std::uint64_t loggedSignature_ = 0;
    bool haveLocalRender_ = false;
    std::uint32_t localWidth_ = 0;
    std::uint32_t localHeight_ = 0;
    bool limitedPath_ = false;
};

PreviewRenderer::PreviewRenderer() = default;

PreviewRenderer::PreviewRenderer(platform::WindowHandle window, PreviewFrameSource frameSource)
    : PreviewRenderer(window, std::move(frameSource), platform::systemDisplayOutputs())
{
}

PreviewRenderer::PreviewRenderer(platform::WindowHandle window, PreviewFrameSource frameSource,
                                 std::unique_ptr<platform::DisplayOutputs> outputs)
    : impl_(std::make_unique<Impl>(window, std::move(frameSource), std::move(outputs)))
{
}

// Defaulted here and not in the header because destroying the unique_ptr needs the complete Impl.
PreviewRenderer::PreviewRenderer(PreviewRenderer&&) noexcept = default;
// Assigning over a live renderer destroys its Impl, which stops and joins that render thread
// first.
PreviewRenderer& PreviewRenderer::operator=(PreviewRenderer&&) noexcept = default;
PreviewRenderer::~PreviewRenderer() = default;

void PreviewRenderer::requestRefresh() { if (impl_) impl_->requestRefresh(); }
void PreviewRenderer::requestClear() { if (impl_) impl_->requestClear(); }
void PreviewRenderer::setRenderFpsLimit(std::uint32_t fps) { if (impl_) impl_->setRenderFpsLimit(fps); }
void PreviewRenderer::setRenderSizeLimit(std::uint32_t width, std::uint32_t height)
{
    if (impl_)
        impl_->setRenderSizeLimit(width, height);
}
void PreviewRenderer::setCornerProfile(float radius, float exponent)
{
    if (impl_)
        impl_->setCornerProfile(radius, exponent);
}
void PreviewRenderer::setImageAdjustments(float brightness, float contrast, float saturation, float gamma)
{
    if (impl_)
        impl_->setImageAdjustments(brightness, contrast, saturation, gamma);
}
void PreviewRenderer::setRotation(std::uint32_t quarterTurns) { if (impl_) impl_->setRotation(quarterTurns); }
void PreviewRenderer::setOpacity(float opacity) { if (impl_) impl_->setOpacity(opacity); }
void PreviewRenderer::setColorOutput(std::uint8_t preference) { if (impl_) impl_->setColorOutput(preference); }
// An empty holder reports a status with all fields 0.
PreviewOutputStatus PreviewRenderer::outputStatus() const { return impl_ ? impl_->outputStatus() : PreviewOutputStatus{}; }
std::uint64_t PreviewRenderer::renderedFrames() const { return impl_ ? impl_->renderedFrames() : 0; }

} // namespace media
