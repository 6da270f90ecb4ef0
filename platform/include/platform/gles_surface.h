#pragma once
// An OpenGL ES 3 context drawing into a PreviewWindow. The context is current on at most one
// thread: the creating thread releases it, the drawing thread makes it current.
#include "platform/preview_window.h"

#include <cstdint>
#include <memory>

namespace platform {

enum class SurfaceResult : std::uint8_t { Ok, Unsupported, Lost, Failed };

enum class SurfaceColorSpace : std::uint8_t { Srgb, ScrgbLinear };

struct SurfaceFormat {
    bool halfFloat = false;
    bool alpha = false; // premultiplied alpha composited by the desktop
    SurfaceColorSpace colorSpace = SurfaceColorSpace::Srgb;
};

class GlesSurface {
public:
    // Throws std::runtime_error with "<operation> failed: 0x<EGL error>" when EGL refuses.
    static std::unique_ptr<GlesSurface> create(PreviewWindow& window, SurfaceFormat format);
    virtual ~GlesSurface() = default;

    virtual SurfaceResult makeCurrent() = 0;
    virtual void releaseCurrent() = 0;
    // Presents without waiting for vertical blank.
    virtual SurfaceResult present() = 0;
    // Replaces the window surface; the context and its objects stay.
    virtual SurfaceResult reformat(SurfaceFormat format) = 0;
    virtual SurfaceFormat format() const = 0;
    // True once the context reported a reset: every object is gone and must be built again.
    virtual bool lost() = 0;
    virtual std::uint32_t lastError() const = 0;
};

} // namespace platform
