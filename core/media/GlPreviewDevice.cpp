/*
 * Draws decoded frames into a preview window with OpenGL ES. uploadPlanes puts luma and chroma
 * into two textures, and draw picks a shader variant, fills the uniform buffer and issues three
 * vertices, either straight to the window or to a smaller limited target that a Copy draw then
 * brings to the window. Programs are cached by kind and variant and share one vertex shader. The
 * GL work needs the surface's context current on the calling thread, so makeCurrent has to succeed
 * first. Setup and upload faults are thrown, while surface results come back as codes.
 */
#include "media/GlPreviewDevice.h"

#include "log/DiagnosticLog.h"
#include "media/PreviewResultCodes.h"
#include "media/PreviewShaderSource.h"

#include <GLES2/gl2ext.h>
#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace media {
namespace {

// The code is padded to eight hex digits, so GL error 0x502 reads 0x00000502.
[[noreturn]] void throwFailed(const char* operation, std::uint32_t code)
{
    throw std::runtime_error(fmt::format("{} failed: 0x{:08X}", operation, code));
}

// glGetError hands back a recorded error and clears it. The error may stem from any GL call since
// the last check, so the operation names the step being finished rather than the exact call.
void checkGl(const char* operation)
{
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR)
        throwFailed(operation, error);
}

// The caller owns the returned shader. A failed compile deletes it and throws with the driver's
// log.
GLuint compileShader(GLenum type, const std::string& source, const char* entryPoint)
{
    const GLuint shader = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE) {
        GLint length = 0;
        glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
        // The log length counts the terminator and is 0 when there is no log. Keeping at least one
        // zero character gives strlen below an end to find, and the message then becomes "unknown
        // shader error".
        std::string message(static_cast<std::size_t>(std::max(length, 1)), '\0');
        glGetShaderInfoLog(shader, length, nullptr, message.data());
        glDeleteShader(shader);
        message.resize(std::strlen(message.c_str()));
        throw std::runtime_error(fmt::format("glCompileShader {}: {}", entryPoint,
                                             message.empty() ? "unknown shader error" : message));
    }
    return shader;
}

// The vertex shader is borrowed and stays alive for further programs; the fragment shader belongs
// to this call.
GLuint linkProgram(GLuint vertex, const std::string& fragmentSource, const char* entryPoint, const char* operation)
{
    const GLuint fragment = compileShader(GL_FRAGMENT_SHADER, fragmentSource, entryPoint);
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    // An attached shader is just marked for deletion here and goes away together with the program.
    glDeleteShader(fragment);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        glDeleteProgram(program);
        throwFailed(operation, preview_result::fail);
    }
    // A variant that does not use the block has no index for it. Binding point 0 is the one draw
    // attaches the constant buffer to.
    const GLuint block = glGetUniformBlockIndex(program, "ShapeConstants");
    if (block != GL_INVALID_INDEX)
        glUniformBlockBinding(program, block, 0);
    // glUniform1i writes to the program in use, so this must come first. A location of -1 means
    // that the variant lacks the sampler. Units 0, 1 and 2 match those draw binds, and the values
    // stay with the program, so they are set once.
    glUseProgram(program);
    const GLint yPlane = glGetUniformLocation(program, "yPlane");
    const GLint uvPlane = glGetUniformLocation(program, "uvPlane");
    const GLint image = glGetUniformLocation(program, "image");
    if (yPlane >= 0)
        glUniform1i(yPlane, 0);
    if (uvPlane >= 0)
        glUniform1i(uvPlane, 1);
    if (image >= 0)
        glUniform1i(image, 2);
    return program;
}

GLuint makePlaneTexture(std::uint32_t width, std::uint32_t height, GLenum internalFormat, const char* operation)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Storage made this way has a fixed size and format, so a change of either needs a new
    // texture.
    glTexStorage2D(GL_TEXTURE_2D, 1, internalFormat, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &texture);
        throwFailed(operation, preview_result::fail);
    }
    return texture;
}

// Rows of `rowBytes` from `source` at `stride` apart into one texture, through a packed copy
// when the stride is not a whole number of texels.
void uploadRows(GLuint texture, std::uint32_t width, std::uint32_t rows, GLenum format, GLenum type,
                std::uint32_t texelBytes, const std::uint8_t* source, std::uint32_t stride)
{
    glBindTexture(GL_TEXTURE_2D, texture);
    // The default alignment of 4 would round row lengths up, so a 5-byte row would be read as 8
    // bytes and the picture would shear.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (stride % texelBytes == 0) {
        // The row length counts texels, not bytes: a stride of 3840 with 4-byte P010 chroma pairs
        // gives 960.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(stride / texelBytes));
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(rows), format, type,
                        source);
        // Pixel store settings belong to the context and outlast the call, so a leftover length
        // would distort a later upload.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        return;
    }
    // Reached when the stride cannot be given in texels, as with stride 1921 and 2-byte chroma
    // pairs. Luma of the same NV12 frame still takes the direct way.
    const std::size_t rowBytes = std::size_t(width) * texelBytes;
    std::vector<std::uint8_t> packed(rowBytes * rows);
    for (std::uint32_t row = 0; row < rows; ++row)
        std::memcpy(packed.data() + row * rowBytes, source + std::size_t(row) * stride, rowBytes);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(rows), format, type,
                    packed.data());
}

} // namespace

// The surface comes first because the calls after it need its context, and the vertex shader
// precedes the programs because they link against it.
GlPreviewDevice::GlPreviewDevice(platform::PreviewWindow& window, bool composition)
    : window_(window), composition_(composition)
{
    platform::SurfaceFormat format;
    format.alpha = composition;
    surface_ = platform::GlesSurface::create(window, format);
    // Discards an error left over from creating the surface, which the first check below would
    // otherwise report as its own.
    glGetError();
    vertexShader_ = compileShader(GL_VERTEX_SHADER, previewVertexShader(), "main");
    // The variants of an SDR picture are built now, so a shader fault fails the attach.
    for (const bool corners : {false, true}) {
        // The calls are made for their side effect of filling the cache. Other Picture variants,
        // for another colour path or gamma, are linked when a draw first asks for them.
        program(PreviewProgram::Picture, {PreviewColorPath::Unchanged, corners, false});
        program(PreviewProgram::Copy, {PreviewColorPath::Unchanged, corners, false});
        program(PreviewProgram::Mask, {PreviewColorPath::Unchanged, corners, false});
    }
    glGenVertexArrays(1, &vertexArray_);
    glGenBuffers(1, &constantBuffer_);
    glBindBuffer(GL_UNIFORM_BUFFER, constantBuffer_);
    // Reserves the size without contents; draw supplies the values.
    glBufferData(GL_UNIFORM_BUFFER, sizeof(ShapeConstants), nullptr, GL_DYNAMIC_DRAW);
    checkGl("Create shape constant buffer");
    // A sampler bound to a unit overrides the texture's own parameters, so one object serves both
    // planes and the limited target. Clamping keeps linear filtering at the border from mixing in
    // the opposite edge.
    glGenSamplers(1, &sampler_);
    glSamplerParameteri(sampler_, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glSamplerParameteri(sampler_, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glSamplerParameteri(sampler_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(sampler_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(sampler_, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    checkGl("CreateSamplerState");
    // Draws replace the pixels beneath them, alpha included, instead of blending with them.
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
}

GlPreviewDevice::~GlPreviewDevice()
{
    // Deletion acts on the current context, so without this one current the names could belong to
    // another context, and nothing is deleted.
    if (!surface_ || surface_->makeCurrent() != platform::SurfaceResult::Ok)
        return;
    releaseTargets();
    for (const auto& kind : programs_)
        for (const GLuint built : kind)
            glDeleteProgram(built);
    glDeleteShader(vertexShader_);
    glDeleteTextures(1, &yTexture_);
    glDeleteTextures(1, &uvTexture_);
    glDeleteSamplers(1, &sampler_);
    glDeleteBuffers(1, &constantBuffer_);
    glDeleteVertexArrays(1, &vertexArray_);
    // Waits until GL has finished its work before the members, the surface among them, are
    // destroyed.
    glFinish();
}

bool GlPreviewDevice::makeCurrent()
{
    return surface_->makeCurrent() == platform::SurfaceResult::Ok;
}

void GlPreviewDevice::releaseCurrent()
{
    surface_->releaseCurrent();
}

bool GlPreviewDevice::lost()
{
    return surface_->lost();
}

void GlPreviewDevice::bindBackBuffer(std::uint32_t width, std::uint32_t height)
{
    // Framebuffer 0 is the window surface. The viewport is reset to the full size because an
    // earlier setViewport may have narrowed it.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
}

void GlPreviewDevice::clear(float red, float green, float blue, float alpha)
{
    glClearColor(red, green, blue, alpha);
    // glClear ignores the viewport, so the whole bound target is filled, including bars around a
    // smaller picture.
    glClear(GL_COLOR_BUFFER_BIT);
}

void GlPreviewDevice::setViewport(const PreviewViewport& viewport)
{
    // The target's rows run bottom up; viewports are given top down.
    GLint targetHeight = 0;
    GLint framebuffer = 0;
    // Asks GL which target is bound, so the caller must bind the back buffer or the limited target
    // before setting a viewport.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    if (framebuffer == 0) {
        const auto size = window_.clientSize();
        targetHeight = size ? static_cast<GLint>(size->height) : 0;
    } else {
        targetHeight = static_cast<GLint>(limitedHeight_);
    }
    const GLint x = static_cast<GLint>(std::lround(viewport.x));
    // Rounds both edges and subtracts, so that adjoining viewports meet without a gap or an
    // overlap. x = 10.4 with width 20.3 covers 10 to 31, a width of 21, where rounding the width
    // alone would give 20.
    const GLint width = static_cast<GLint>(std::lround(viewport.x + viewport.width)) - x;
    const GLint top = static_cast<GLint>(std::lround(viewport.y));
    const GLint height = static_cast<GLint>(std::lround(viewport.y + viewport.height)) - top;
    // In a target 1080 high, a viewport with top 100 and height 200 starts at 1080 - 100 - 200 =
    // 780 from the bottom.
    glViewport(x, targetHeight - top - height, width, height);
}

GLuint GlPreviewDevice::program(PreviewProgram kind, const PreviewShaderVariant& variant)
{
    // A reference into the cache, written after linkProgram returns. If that throws, the slot
    // stays 0 and the next request tries again.
    GLuint& slot = programs_[static_cast<int>(kind)][variant.index()];
    if (slot != 0)
        return slot;
    switch (kind) {
    case PreviewProgram::Picture:
        slot = linkProgram(vertexShader_, previewPictureShader(variant), "nv12Main", "CreatePixelShader");
        break;
    case PreviewProgram::Copy:
        slot = linkProgram(vertexShader_, previewCopyShader(variant), "copyMain", "Create copy PixelShader");
        break;
    case PreviewProgram::Mask:
        slot = linkProgram(vertexShader_, previewMaskShader(variant), "maskMain", "Create mask PixelShader");
        break;
    }
    return slot;
}

void GlPreviewDevice::draw(PreviewProgram kind, const ShapeConstants& constants)
{
    PreviewShaderVariant variant;
    // The constants carry switches as floats, hence the threshold. Colour path and gamma are
    // chosen for Picture alone; Copy and Mask vary by corners.
    variant.corners = constants.cornerEnabled >= 0.5f;
    if (kind == PreviewProgram::Picture) {
        variant.colorPath = previewColorPath(constants.transferFunction, constants.hdrSurface, constants.colorPrimaries);
        // An exact comparison: just the value 1 picks the variant without gamma, and 1.001 already
        // selects the other one.
        variant.gamma = constants.gammaValue != 1.0f;
    }
    const PreviewProgram program = kind;
    // The local variable hides the member function of the same name, which is why this-> is
    // needed.
    glUseProgram(this->program(kind, variant));
    glBindBuffer(GL_UNIFORM_BUFFER, constantBuffer_);
    // Respecifying the whole buffer lets the driver hand out new storage while an earlier draw may
    // still be reading the old one.
    glBufferData(GL_UNIFORM_BUFFER, sizeof constants, &constants, GL_DYNAMIC_DRAW);
    if (glGetError() != GL_NO_ERROR)
        throwFailed("Map shape constant buffer", preview_result::fail);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, constantBuffer_);
    if (program == PreviewProgram::Picture) {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, yTexture_);
        glBindSampler(0, sampler_);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, uvTexture_);
        // Mask binds no texture, since it works from the constants alone.
        glBindSampler(1, sampler_);
    } else if (program == PreviewProgram::Copy) {
        glActiveTexture(GL_TEXTURE2);
        glBindTexture(GL_TEXTURE_2D, limitedTexture_);
        glBindSampler(2, sampler_);
    }
    glBindVertexArray(vertexArray_);
    // No vertex buffer or attribute is set up, so the vertex shader has to derive the three
    // positions itself.
    glDrawArrays(GL_TRIANGLES, 0, 3);
    // Unbinding keeps the limited texture from staying bound for sampling when it next serves as
    // render target. Unit 2 is left active, so later texture bindings land there until draw
    // selects its units again.
    for (GLuint unit = 0; unit < 3; ++unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
}

void GlPreviewDevice::uploadPlanes(const DecodedFrame& frame)
{
    const bool wide = frame.pixelFormat == PixelFormat::P010;
    const std::uint32_t sampleBytes = wide ? 2 : 1;
    // Textures are reused while size and format stay the same, so a steady stream pays for the
    // upload alone and the log line below appears once per change.
    if (yTexture_ == 0 || frame.width != uploadWidth_ || frame.height != uploadHeight_
        || frame.pixelFormat != uploadFormat_) {
        glDeleteTextures(1, &yTexture_);
        glDeleteTextures(1, &uvTexture_);
        // GL may hand out a deleted name again, so the members must not keep it if creating a
        // texture throws.
        yTexture_ = 0;
        uvTexture_ = 0;
        // For 1920 × 1080 this makes a one-channel texture of that size and a two-channel one of
        // 960 × 540. P010 uses 16-bit normalised channels, so shaders read 0 to 1 in either
        // format.
        yTexture_ = makePlaneTexture(frame.width, frame.height, wide ? GL_R16_EXT : GL_R8, "Create Y texture");
        uvTexture_ = makePlaneTexture(static_cast<std::uint32_t>(halfRoundedUp(frame.width)),
                                      static_cast<std::uint32_t>(halfRoundedUp(frame.height)),
                                      wide ? GL_RG16_EXT : GL_RG8, "Create UV texture");
        uploadWidth_ = frame.width;
        uploadHeight_ = frame.height;
        uploadFormat_ = frame.pixelFormat;
        diagnostics::log(fmt::format("d3d_preview textures={}x{} format={}", frame.width, frame.height,
                                     wide ? "p010" : "nv12"));
    }
    const auto planes = locateFramePlanes(frame);
    if (!planes || planes->stride == 0)
        throw std::runtime_error("invalid NV12/P010 frame layout for OpenGL ES preview");
    const GLenum type = wide ? GL_UNSIGNED_SHORT : GL_UNSIGNED_BYTE;
    // Passes the visible height, not planes->lumaRows, so padding rows of the allocation are not
    // uploaded.
    uploadRows(yTexture_, frame.width, frame.height, GL_RED, type, sampleBytes, planes->luma, planes->stride);
    // A texel is one U and V pair, which doubles its size; a width of 5 needs 3 pairs.
    uploadRows(uvTexture_, static_cast<std::uint32_t>(halfRoundedUp(frame.width)),
               static_cast<std::uint32_t>(halfRoundedUp(frame.height)), GL_RG, type, 2 * sampleBytes,
               planes->chroma, planes->stride);
    checkGl("Map Y texture");
}

// The limit and window sizes serve the log line alone. After a rebuild framebuffer 0 is bound,
// while an early return leaves the binding as it was, so callers should use bindLimitedTarget
// before drawing into the target.
void GlPreviewDevice::ensureLimitedTarget(std::uint32_t width, std::uint32_t height, std::uint32_t limitWidth,
                                          std::uint32_t limitHeight, std::uint32_t windowWidth,
                                          std::uint32_t windowHeight)
{
    if (limitedTexture_ != 0 && width == limitedWidth_ && height == limitedHeight_)
        return;
    releaseTargets();
    glGenTextures(1, &limitedTexture_);
    glBindTexture(GL_TEXTURE_2D, limitedTexture_);
    // Follows the surface's format, because 8-bit channels would clip values above 1 before the
    // copy to a half-float window.
    const bool halfFloat = surface_->format().halfFloat;
    glTexStorage2D(GL_TEXTURE_2D, 1, halfFloat ? GL_RGBA16F : GL_RGBA8, static_cast<GLsizei>(width),
                   static_cast<GLsizei>(height));
    checkGl("Create limited render texture");
    glGenFramebuffers(1, &limitedFramebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, limitedFramebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, limitedTexture_, 0);
    // Also catches a driver that can store the chosen format but not render to it.
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        throwFailed("Create limited render target", preview_result::fail);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Recorded last: releaseTargets set both to 0, so after a throw above the next request for a
    // real size builds the target anew.
    limitedWidth_ = width;
    limitedHeight_ = height;
    diagnostics::log(fmt::format("d3d_preview render_texture={}x{} limit={}x{} window={}x{}", width, height,
                                 limitWidth, limitHeight, windowWidth, windowHeight));
}

void GlPreviewDevice::bindLimitedTarget()
{
    glBindFramebuffer(GL_FRAMEBUFFER, limitedFramebuffer_);
}

std::uint32_t GlPreviewDevice::present(bool viewable)
{
    // A hidden window skips the swap and gets its own status, which lets the caller tell it from a
    // failure.
    if (!viewable)
        return preview_result::statusOccluded;
    return surfaceResult(surface_->present());
}

// Resets names and sizes, so calling it again does no harm and ensureLimitedTarget sees that
// nothing exists.
void GlPreviewDevice::releaseTargets()
{
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (limitedFramebuffer_ != 0)
        glDeleteFramebuffers(1, &limitedFramebuffer_);
    if (limitedTexture_ != 0)
        glDeleteTextures(1, &limitedTexture_);
    limitedFramebuffer_ = 0;
    limitedTexture_ = 0;
    limitedWidth_ = 0;
    limitedHeight_ = 0;
}

std::uint32_t GlPreviewDevice::resizeBuffers(bool halfFloat)
{
    // Starts from the current format, so alpha and colour space survive the change of depth.
    platform::SurfaceFormat format = surface_->format();
    format.halfFloat = halfFloat;
    return surfaceResult(surface_->reformat(format));
}

std::uint32_t GlPreviewDevice::setColorSpace(bool scrgb)
{
    platform::SurfaceFormat format = surface_->format();
    const auto wanted = scrgb ? platform::SurfaceColorSpace::ScrgbLinear : platform::SurfaceColorSpace::Srgb;
    // An unchanged colour space returns early and spares the surface a reformat.
    if (format.colorSpace == wanted)
        return preview_result::ok;
    format.colorSpace = wanted;
    return surfaceResult(surface_->reformat(format));
}

std::uint32_t GlPreviewDevice::recreateTarget()
{
    // Framebuffer 0 comes with the surface, so there is nothing to rebuild and just the loss of
    // the surface is reported.
    return surface_->lost() ? preview_result::deviceRemoved : preview_result::ok;
}

std::uint32_t GlPreviewDevice::surfaceResult(platform::SurfaceResult result) const
{
    switch (result) {
    case platform::SurfaceResult::Ok: return preview_result::ok;
    case platform::SurfaceResult::Unsupported: return preview_result::unsupported;
    case platform::SurfaceResult::Lost: return preview_result::deviceRemoved;
    case platform::SurfaceResult::Failed: return preview_result::fail;
    }
    // Reached for a value outside the listed results, which counts as a failure.
    return preview_result::fail;
}

} // namespace media
