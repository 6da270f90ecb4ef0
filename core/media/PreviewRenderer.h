#pragma once
// Shows the newest frame of a mirroring session in a host window, with its own render thread.
// An empty holder (default-constructed or moved from) ignores every call.
#include "media/DecodedFrame.h"
#include "media/PreviewOutputController.h"
#include "platform/display_outputs.h"
#include "platform/preview_window.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace media {

using PreviewFrameSource = std::function<std::shared_ptr<const DecodedFrame>()>;

class PreviewRenderer {
public:
    PreviewRenderer();
    // Builds the device on the calling thread (its exception propagates), then starts drawing.
    PreviewRenderer(platform::WindowHandle window, PreviewFrameSource frameSource);
    // The same with the monitors given, for a desktop other than the system's.
    PreviewRenderer(platform::WindowHandle window, PreviewFrameSource frameSource,
                    std::unique_ptr<platform::DisplayOutputs> outputs);
    PreviewRenderer(PreviewRenderer&&) noexcept;
    PreviewRenderer& operator=(PreviewRenderer&&) noexcept;
    // Stops and joins the render thread; must not run on it.
    ~PreviewRenderer();

    void requestRefresh();
    void requestClear();
    void setRenderFpsLimit(std::uint32_t framesPerSecond);
    void setRenderSizeLimit(std::uint32_t width, std::uint32_t height);
    void setCornerProfile(float radius, float exponent);
    void setImageAdjustments(float brightness, float contrast, float saturation, float gamma);
    void setRotation(std::uint32_t quarterTurns);
    void setOpacity(float opacity);
    void setColorOutput(std::uint8_t preference);
    PreviewOutputStatus outputStatus() const;
    // Frames presented so far.
    std::uint64_t renderedFrames() const;

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace media
