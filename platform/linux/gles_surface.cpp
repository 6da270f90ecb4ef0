#include "platform/gles_surface.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>
#include <GLES2/gl2ext.h>

#include "x11_connection.h"

#include <cstdio>
#include <mutex>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {
namespace {

[[noreturn]] void throwEgl(const char* operation)
{
    char text[96];
    std::snprintf(text, sizeof text, "%s failed: 0x%08X", operation, static_cast<unsigned>(eglGetError()));
    throw std::runtime_error(text);
}

bool hasExtension(EGLDisplay display, const char* name)
{
    const char* list = eglQueryString(display, EGL_EXTENSIONS);
    if (list == nullptr)
        return false;
    const std::size_t length = std::strlen(name);
    for (const char* at = std::strstr(list, name); at != nullptr; at = std::strstr(at + 1, name)) {
        if ((at == list || at[-1] == ' ') && (at[length] == ' ' || at[length] == '\0'))
            return true;
    }
    return false;
}

// One EGL display for every preview of the process, on a connection of its own, initialised once
// and kept: terminating it would unload and reload the driver with every renderer. Windows are
// server-wide, so any connection can make a surface for a host's window.
EGLDisplay sharedDisplay()
{
    static std::mutex mutex;
    static EGLDisplay display = EGL_NO_DISPLAY;
    std::lock_guard lock(mutex);
    if (display != EGL_NO_DISPLAY)
        return display;
    Display* connection = x11::openConnection();
    if (connection == nullptr)
        throw std::runtime_error("XOpenDisplay failed: no display");
    EGLDisplay opened = eglGetDisplay(static_cast<EGLNativeDisplayType>(connection));
    if (opened == EGL_NO_DISPLAY) {
        x11::closeConnection(connection);
        throwEgl("eglGetDisplay");
    }
    if (eglInitialize(opened, nullptr, nullptr) != EGL_TRUE) {
        x11::closeConnection(connection);
        throwEgl("eglInitialize");
    }
    display = opened;
    return display;
}

class EglSurface final : public GlesSurface {
public:
    EglSurface(PreviewWindow& window, SurfaceFormat format) : window_(window)
    {
        display_ = sharedDisplay();
        initialised_ = true;
        if (eglBindAPI(EGL_OPENGL_ES_API) != EGL_TRUE)
            throwEgl("eglBindAPI");
        configless_ = hasExtension(display_, "EGL_KHR_no_config_context");
        robust_ = hasExtension(display_, "EGL_EXT_create_context_robustness");
        scrgb_ = hasExtension(display_, "EGL_EXT_gl_colorspace_scrgb_linear");
        floatPixels_ = hasExtension(display_, "EGL_EXT_pixel_format_float");

        EGLConfig config = nullptr;
        if (chooseConfig(format, config) != SurfaceResult::Ok)
            throwEgl("eglChooseConfig");
        std::vector<EGLint> attributes{EGL_CONTEXT_MAJOR_VERSION, 3};
        if (robust_) {
            attributes.insert(attributes.end(), {EGL_CONTEXT_OPENGL_ROBUST_ACCESS_EXT, EGL_TRUE,
                                                 EGL_CONTEXT_OPENGL_RESET_NOTIFICATION_STRATEGY_EXT,
                                                 EGL_LOSE_CONTEXT_ON_RESET_EXT});
        }
        attributes.push_back(EGL_NONE);
        context_ = eglCreateContext(display_, configless_ ? EGL_NO_CONFIG_KHR : config, EGL_NO_CONTEXT,
                                    attributes.data());
        if (context_ == EGL_NO_CONTEXT && robust_) {
            robust_ = false;
            const EGLint plain[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
            context_ = eglCreateContext(display_, configless_ ? EGL_NO_CONFIG_KHR : config, EGL_NO_CONTEXT, plain);
        }
        if (context_ == EGL_NO_CONTEXT)
            throwEgl("eglCreateContext");
        contextConfig_ = config;
        if (createSurface(config, format) != SurfaceResult::Ok)
            throwEgl("eglCreateWindowSurface");
        if (makeCurrent() != SurfaceResult::Ok)
            throwEgl("eglMakeCurrent");
        eglSwapInterval(display_, 0);
        if (robust_) {
            resetStatus_ = reinterpret_cast<PFNGLGETGRAPHICSRESETSTATUSEXTPROC>(
                eglGetProcAddress("glGetGraphicsResetStatusEXT"));
        }
    }

    ~EglSurface() override
    {
        if (!initialised_)
            return;
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (surface_ != EGL_NO_SURFACE)
            eglDestroySurface(display_, surface_);
        if (context_ != EGL_NO_CONTEXT)
            eglDestroyContext(display_, context_);
        eglReleaseThread();
    }

    SurfaceResult makeCurrent() override
    {
        if (eglMakeCurrent(display_, surface_, surface_, context_) == EGL_TRUE)
            return SurfaceResult::Ok;
        return classify(eglGetError());
    }

    void releaseCurrent() override
    {
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglReleaseThread();
    }

    SurfaceResult present() override
    {
        if (eglSwapBuffers(display_, surface_) == EGL_TRUE)
            return SurfaceResult::Ok;
        return classify(eglGetError());
    }

    SurfaceResult reformat(SurfaceFormat format) override
    {
        if (format.halfFloat && !floatPixels_)
            return SurfaceResult::Unsupported;
        if (format.colorSpace == SurfaceColorSpace::ScrgbLinear && !scrgb_)
            return SurfaceResult::Unsupported;
        EGLConfig config = nullptr;
        const SurfaceResult chosen = chooseConfig(format, config);
        if (chosen != SurfaceResult::Ok)
            return chosen;
        if (!configless_ && config != contextConfig_)
            return SurfaceResult::Unsupported;
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (surface_ != EGL_NO_SURFACE)
            eglDestroySurface(display_, surface_);
        surface_ = EGL_NO_SURFACE;
        const SurfaceResult created = createSurface(config, format);
        if (created != SurfaceResult::Ok)
            return created;
        const SurfaceResult current = makeCurrent();
        if (current == SurfaceResult::Ok)
            eglSwapInterval(display_, 0);
        return current;
    }

    SurfaceFormat format() const override { return format_; }

    bool lost() override
    {
        return resetStatus_ != nullptr && resetStatus_() != GL_NO_ERROR;
    }

    std::uint32_t lastError() const override { return lastError_; }

private:
    SurfaceResult classify(EGLint error)
    {
        lastError_ = static_cast<std::uint32_t>(error);
        if (error == EGL_CONTEXT_LOST)
            return SurfaceResult::Lost;
        if (error == EGL_BAD_MATCH || error == EGL_BAD_CONFIG || error == EGL_BAD_ATTRIBUTE)
            return SurfaceResult::Unsupported;
        return SurfaceResult::Failed;
    }

    SurfaceResult chooseConfig(SurfaceFormat format, EGLConfig& config)
    {
        const EGLint bits = format.halfFloat ? 16 : 8;
        std::vector<EGLint> attributes{EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT,
                                       EGL_RED_SIZE, bits, EGL_GREEN_SIZE, bits, EGL_BLUE_SIZE, bits};
        if (format.alpha || format.halfFloat)
            attributes.insert(attributes.end(), {EGL_ALPHA_SIZE, bits});
        if (floatPixels_) {
            attributes.insert(attributes.end(),
                              {EGL_COLOR_COMPONENT_TYPE_EXT, format.halfFloat ? EGL_COLOR_COMPONENT_TYPE_FLOAT_EXT
                                                                              : EGL_COLOR_COMPONENT_TYPE_FIXED_EXT});
        }
        attributes.push_back(EGL_NONE);
        EGLint count = 0;
        std::vector<EGLConfig> configs(64);
        if (eglChooseConfig(display_, attributes.data(), configs.data(), 64, &count) != EGL_TRUE)
            return classify(eglGetError());
        // The window's own visual must match the config, or the server refuses the surface.
        for (EGLint i = 0; i < count; ++i) {
            EGLint red = 0;
            EGLint alpha = 0;
            eglGetConfigAttrib(display_, configs[i], EGL_RED_SIZE, &red);
            eglGetConfigAttrib(display_, configs[i], EGL_ALPHA_SIZE, &alpha);
            if (red == bits && (format.alpha || format.halfFloat || alpha == 0 || count == 1)) {
                config = configs[i];
                return SurfaceResult::Ok;
            }
        }
        if (count > 0) {
            config = configs[0];
            return SurfaceResult::Ok;
        }
        lastError_ = EGL_BAD_MATCH;
        return SurfaceResult::Unsupported;
    }

    SurfaceResult createSurface(EGLConfig config, SurfaceFormat format)
    {
        std::vector<EGLint> attributes;
        if (format.colorSpace == SurfaceColorSpace::ScrgbLinear)
            attributes.insert(attributes.end(), {EGL_GL_COLORSPACE_KHR, EGL_GL_COLORSPACE_SCRGB_LINEAR_EXT});
        attributes.push_back(EGL_NONE);
        surface_ = eglCreateWindowSurface(display_, config, static_cast<EGLNativeWindowType>(window_.handle()),
                                          attributes.data());
        if (surface_ == EGL_NO_SURFACE)
            return classify(eglGetError());
        format_ = format;
        return SurfaceResult::Ok;
    }

    PreviewWindow& window_;
    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLContext context_ = EGL_NO_CONTEXT;
    EGLSurface surface_ = EGL_NO_SURFACE;
    EGLConfig contextConfig_ = nullptr;
    SurfaceFormat format_;
    PFNGLGETGRAPHICSRESETSTATUSEXTPROC resetStatus_ = nullptr;
    std::uint32_t lastError_ = 0;
    bool initialised_ = false;
    bool configless_ = false;
    bool robust_ = false;
    bool scrgb_ = false;
    bool floatPixels_ = false;
};

} // namespace

std::unique_ptr<GlesSurface> GlesSurface::create(PreviewWindow& window, SurfaceFormat format)
{
    return std::make_unique<EglSurface>(window, format);
}

} // namespace platform
