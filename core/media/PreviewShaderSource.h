#pragma once
// The preview's shaders (OpenGL ES 3.0 shading language), compiled when a renderer first needs
// them: the full-viewport triangle, and the picture (nv12Main), copy (copyMain) and corner mask
// (maskMain) passes. The branches that depend only on the pass's constants (the colour path, the
// corners, a gamma other than 1) are chosen when a variant is compiled, so a software rasteriser
// never shades the paths a pass does not take.
#include <cstdint>
#include <string>

namespace media {

enum class PreviewColorPath : std::uint8_t { Unchanged = 0, SrgbLinear = 1, Pq = 2, Hlg = 3 };

struct PreviewShaderVariant {
    PreviewColorPath colorPath = PreviewColorPath::Unchanged;
    bool corners = false;
    bool gamma = false;

    int index() const { return static_cast<int>(colorPath) * 4 + (corners ? 2 : 0) + (gamma ? 1 : 0); }
};
inline constexpr int previewShaderVariantCount = 16;

// The colour output's branch for these constants, as the shader would take it.
PreviewColorPath previewColorPath(float transferFunction, float hdrSurface, float colorPrimaries);

std::string previewVertexShader();
std::string previewPictureShader(const PreviewShaderVariant& variant);
std::string previewCopyShader(const PreviewShaderVariant& variant);
std::string previewMaskShader(const PreviewShaderVariant& variant);

} // namespace media
