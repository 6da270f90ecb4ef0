/*
 * Assembles the GLSL ES sources of the preview's vertex shader and its picture, copy and mask
 * fragment shaders. Each fragment source is a block of defines, a shared part with the constants,
 * rotation and corner coverage, and its own main; the picture adds a colour part between them. In
 * the picture, samples go from YCbCr to RGB, through the colour path and the adjustments, and end
 * up multiplied by the corner coverage. previewColorPath picks the colour branch from the same
 * selector values that the shader reads as uniforms.
 */
#include "media/PreviewShaderSource.h"

#include <fmt/format.h>

#include <string>

namespace media {
namespace {

// The constant block is seven vec4 in the byte order of ShapeConstants, which pins std140
// offsets to the C++ record; the macros give the fields their names.
constexpr const char* sharedPart = R"(
precision highp float;
layout(std140) uniform ShapeConstants { vec4 shape[7]; };
#define outputSize shape[0].xy
#define cornerRadius shape[0].z
#define cornerExponent shape[0].w
#define cornerEnabled shape[1].x
#define rotationQuarterTurns shape[1].y
#define yOffset shape[2].x
#define yScale shape[2].y
#define chromaOffset shape[2].z
#define chromaScale shape[2].w
#define redCr shape[3].x
#define greenCb shape[3].y
#define greenCr shape[3].z
#define blueCb shape[3].w
#define transferFunction shape[4].x
#define colorPrimaries shape[4].y
#define hdrSurface shape[4].z
#define preserveHdr shape[4].w
#define sourcePeakNits shape[5].x
#define brightness shape[6].x
#define contrast shape[6].y
#define saturation shape[6].z
#define gammaValue shape[6].w
in vec2 texCoord;
out vec4 fragColor;

vec2 rotateUv(vec2 uv)
{
    float turns = mod(mod(round(rotationQuarterTurns), 4.0) + 4.0, 4.0);
    if (turns == 1.0) return vec2(uv.y, 1.0 - uv.x);
    if (turns == 2.0) return vec2(1.0 - uv.x, 1.0 - uv.y);
    if (turns == 3.0) return vec2(1.0 - uv.y, uv.x);
    return uv;
}

float cornerCoverage(vec2 p)
{
#if !CORNERS
    return 1.0;
#else
    float r = max(cornerRadius, 1.0);
    vec2 half_ = outputSize * 0.5;
    vec2 d = max(abs(p - half_) - (half_ - vec2(r)), vec2(0.0)) / r;
    // Away from the corners the distance is -r, whose coverage is exactly 1.
    if (d.x == 0.0 && d.y == 0.0) return 1.0;
    float e = cornerExponent;
    float q = pow(d.x, e) + pow(d.y, e);
    float n = pow(max(q, 0.00000001), 1.0 / e) - 1.0;
    float distance_ = n * r;
    float width = max(fwidth(distance_), 0.75);
    return 1.0 - smoothstep(-width, width, distance_);
#endif
}

vec4 premultiplyForCorner(vec3 rgb, vec2 p)
{
    float coverage = cornerCoverage(p);
    return vec4(rgb * coverage, coverage);
}
)";

// COLOR_PATH is tested by number here: 1 linearises sRGB, 2 decodes PQ, 3 decodes HLG and others
// pass through. The enumerators of PreviewColorPath must keep matching values, because header()
// writes them out as integers. Primaries are converted on linear light, after decoding, and
// negative results are cut to 0. Tone mapping takes 203 nits as 1.0 on its input: that level gives
// 2.54 / 3.16, about 0.80, before sRGB encoding. On an HDR surface the encoding is left out, since
// that surface expects linear values.
constexpr const char* colourPart = R"(
uniform sampler2D yPlane;
uniform sampler2D uvPlane;

vec3 convertPrimariesTo709(vec3 c)
{
    if (colorPrimaries > 0.5 && colorPrimaries < 1.5) {
        return vec3(1.6605 * c.r - 0.5876 * c.g - 0.0728 * c.b,
                    -0.1246 * c.r + 1.1329 * c.g - 0.0083 * c.b,
                    -0.0182 * c.r - 0.1006 * c.g + 1.1187 * c.b);
    }
    if (colorPrimaries >= 1.5) {
        return vec3(1.224745 * c.r - 0.224904 * c.g,
                    -0.042058 * c.r + 1.042081 * c.g,
                    -0.019642 * c.r - 0.078655 * c.g + 1.098537 * c.b);
    }
    return c;
}

float srgbDecode(float c) { return c <= 0.04045 ? c / 12.92 : pow((c + 0.055) / 1.055, 2.4); }
float srgbEncode(float c)
{
    c = max(c, 0.0);
    return c <= 0.0031308 ? 12.92 * c : 1.055 * pow(c, 1.0 / 2.4) - 0.055;
}
vec3 srgbDecode3(vec3 c) { return vec3(srgbDecode(c.r), srgbDecode(c.g), srgbDecode(c.b)); }
vec3 srgbEncode3(vec3 c) { return vec3(srgbEncode(c.r), srgbEncode(c.g), srgbEncode(c.b)); }

float pqToNits(float e)
{
    const float m1 = 2610.0 / 16384.0;
    const float m2 = 2523.0 / 32.0;
    const float c1 = 3424.0 / 4096.0;
    const float c2 = 2413.0 / 128.0;
    const float c3 = 2392.0 / 128.0;
    float p = pow(e, 1.0 / m2);
    float denominator = max(c2 - c3 * p, 0.000001);
    return 10000.0 * pow(max(p - c1, 0.0) / denominator, 1.0 / m1);
}

float hlgToNits(float e)
{
    const float a = 0.17883277;
    const float b = 0.28466892;
    const float c = 0.55991073;
    float linear = e <= 0.5 ? e * e / 3.0 : (exp((e - c) / a) + b) / 12.0;
    return max(sourcePeakNits, 100.0) * pow(max(linear, 0.0), 1.2);
}

float toneMap(float nits)
{
    float x = max(nits / 203.0, 0.0);
    return clamp(x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
}

vec3 applyColorOutput(vec3 rgb)
{
    rgb = clamp(rgb, 0.0, 1.0);
#if COLOR_PATH == 2 || COLOR_PATH == 3
#if COLOR_PATH == 2
    vec3 nits = vec3(pqToNits(rgb.r), pqToNits(rgb.g), pqToNits(rgb.b));
#else
    vec3 nits = vec3(hlgToNits(rgb.r), hlgToNits(rgb.g), hlgToNits(rgb.b));
#endif
    nits = max(convertPrimariesTo709(nits), vec3(0.0));
    if (preserveHdr > 0.5) return nits / 80.0;
    vec3 mapped = vec3(toneMap(nits.r), toneMap(nits.g), toneMap(nits.b));
    return hdrSurface > 0.5 ? mapped : srgbEncode3(mapped);
#elif COLOR_PATH == 1
    vec3 linear = max(convertPrimariesTo709(srgbDecode3(rgb)), vec3(0.0));
    return hdrSurface > 0.5 ? linear : srgbEncode3(linear);
#else
    return rgb;
#endif
}

vec3 applyImageAdjustments(vec3 rgb)
{
    rgb = (rgb - 0.5) * contrast + 0.5 + brightness;
    float l = 0.2126 * rgb.r + 0.7152 * rgb.g + 0.0722 * rgb.b;
    rgb = vec3(l) + saturation * (rgb - vec3(l));
#if GAMMA
    return pow(clamp(rgb, 0.0, 1.0), vec3(1.0 / max(gammaValue, 0.01)));
#else
    return clamp(rgb, 0.0, 1.0);
#endif
}
)";

} // namespace

// Needs no vertex buffer: vertices 0, 1 and 2 land at (-1, 1), (3, 1) and (-1, -3), one triangle
// that covers the whole viewport. Texture v is 0 at the top edge, which suits planes stored top
// row first.
std::string previewVertexShader()
{
    return R"(#version 300 es
out vec2 texCoord;
void main()
{
    int i = gl_VertexID;
    float u = float((i * 2) & 2);
    float v = float(i & 2);
    gl_Position = vec4(2.0 * u - 1.0, 1.0 - 2.0 * v, 0.0, 1.0);
    texCoord = vec2(u, v);
}
)";
}

// Must come first in a source, since GLSL ES accepts the version line nowhere but at the start.
// The defines let the preprocessor drop unused branches.
std::string header(const PreviewShaderVariant& variant)
{
    return fmt::format("#version 300 es\n#define COLOR_PATH {}\n#define CORNERS {}\n#define GAMMA {}\n",
                       static_cast<int>(variant.colorPath), variant.corners ? 1 : 0, variant.gamma ? 1 : 0);
}

// The selectors arrive as floats, so they are split halfway between whole values: transfer 1 gives
// Pq, 2 gives Hlg. Transfer is tested first, so it wins over the other two. Transfer 0 with an SDR
// surface and primaries 0 is Unchanged, while primaries 2 there gives SrgbLinear, because the
// conversion needs linear light.
PreviewColorPath previewColorPath(float transferFunction, float hdrSurface, float colorPrimaries)
{
    if (transferFunction > 0.5f)
        return transferFunction < 1.5f ? PreviewColorPath::Pq : PreviewColorPath::Hlg;
    if (hdrSurface > 0.5f || colorPrimaries > 0.5f)
        return PreviewColorPath::SrgbLinear;
    return PreviewColorPath::Unchanged;
}

// The chroma plane holds Cb in its first channel and Cr in its second; swapping them would
// exchange the red and blue differences. Luma below the offset is cut to 0 before scaling.
// gl_FragCoord counts rows from the bottom, which does not matter for the corners because their
// shape is symmetric about the centre.
std::string previewPictureShader(const PreviewShaderVariant& variant)
{
    return header(variant) + sharedPart + colourPart + R"(
void main()
{
    vec2 uv = rotateUv(texCoord);
    float y = max(0.0, texture(yPlane, uv).r - yOffset) * yScale;
    vec2 cbcr = (texture(uvPlane, uv).rg - vec2(chromaOffset, chromaOffset)) * chromaScale;
    vec3 rgb = vec3(y + redCr * cbcr.y, y + greenCb * cbcr.x + greenCr * cbcr.y, y + blueCb * cbcr.x);
    rgb = applyImageAdjustments(applyColorOutput(rgb));
    fragColor = premultiplyForCorner(rgb, gl_FragCoord.xy);
}
)";
}

// The colour part is left out because the picture pass has already converted and adjusted the
// image; of the variant, just the corner setting has an effect here.
std::string previewCopyShader(const PreviewShaderVariant& variant)
{
    // An offscreen target is stored bottom row first, so its picture is read with v flipped.
    return header(variant) + sharedPart + R"(
uniform sampler2D image;
void main()
{
    vec2 uv = rotateUv(texCoord);
    fragColor = premultiplyForCorner(texture(image, vec2(uv.x, 1.0 - uv.y)).rgb, gl_FragCoord.xy);
}
)";
}

// Black times coverage leaves colour at 0, so alpha alone carries the shape: 1 inside, 0.5 where
// the distance to the curve is 0, and 0 outside. Without CORNERS it is 1 everywhere.
std::string previewMaskShader(const PreviewShaderVariant& variant)
{
    return header(variant) + sharedPart + R"(
void main()
{
    fragColor = premultiplyForCorner(vec3(0.0), gl_FragCoord.xy);
}
)";
}

} // namespace media
