#pragma once
// The graphics objects of one preview: an OpenGL ES context on the window, the shader programs,
// the constant block, the plane textures and the offscreen target of the reduced-size path.
// Used only by the thread the context is current on.
#include "media/DecodedFrame.h"
#include "media/FrameGeometry.h"
#include "media/PreviewLayout.h"
#include "media/PreviewOutputController.h"
#include "media/PreviewShaderSource.h"
#include "platform/gles_surface.h"

#include <GLES3/gl3.h>

#include <cstdint>
#include <memory>

namespace media {

enum class PreviewProgram : std::uint8_t { Picture, Copy, Mask };

class GlPreviewDevice final : public PreviewSwapChain {
public:
    // Throws std::runtime_error "<operation> failed: 0x<code>" or the compiler's text.
    GlPreviewDevice(platform::PreviewWindow& window, bool composition);
    ~GlPreviewDevice() override;

    bool makeCurrent();
    void releaseCurrent();
    bool lost();

    void bindBackBuffer(std::uint32_t width, std::uint32_t height);
    void clear(float red, float green, float blue, float alpha);
    void setViewport(const PreviewViewport& viewport);
    // One triangle over the viewport with the given program and constants; the picture program
    // reads the plane textures, the copy program the offscreen picture.
    void draw(PreviewProgram program, const ShapeConstants& constants);
    // "invalid NV12/P010 frame layout for D3D preview" for a frame whose bytes do not fit it.
    void uploadPlanes(const DecodedFrame& frame);
    void ensureLimitedTarget(std::uint32_t width, std::uint32_t height, std::uint32_t limitWidth,
                             std::uint32_t limitHeight, std::uint32_t windowWidth, std::uint32_t windowHeight);
    void bindLimitedTarget();
    // A result word: ok, statusOccluded, or a failure.
    std::uint32_t present(bool viewable);

    // Swap chain steps of the output switch.
    void releaseTargets() override;
    std::uint32_t resizeBuffers(bool halfFloat) override;
    std::uint32_t setColorSpace(bool scrgb) override;
    std::uint32_t recreateTarget() override;

private:
    std::uint32_t surfaceResult(platform::SurfaceResult result) const;
    GLuint program(PreviewProgram kind, const PreviewShaderVariant& variant);

    platform::PreviewWindow& window_;
    bool composition_;
    std::unique_ptr<platform::GlesSurface> surface_;
    GLuint vertexShader_ = 0;
    GLuint programs_[3][previewShaderVariantCount] = {};
    GLuint vertexArray_ = 0;
    GLuint constantBuffer_ = 0;
    GLuint sampler_ = 0;
    GLuint yTexture_ = 0;
    GLuint uvTexture_ = 0;
    std::uint32_t uploadWidth_ = 0;
    std::uint32_t uploadHeight_ = 0;
    PixelFormat uploadFormat_ = PixelFormat::Nv12;
    GLuint limitedTexture_ = 0;
    GLuint limitedFramebuffer_ = 0;
    std::uint32_t limitedWidth_ = 0;
    std::uint32_t limitedHeight_ = 0;
};

} // namespace media
