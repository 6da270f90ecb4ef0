#pragma once
// The preview's shaders (OpenGL ES 3.0 shading language), compiled when a renderer builds its
// device: the full-viewport triangle, and the picture (nv12Main), copy (copyMain) and corner mask
// (maskMain) passes.
#include <string>

namespace media {

std::string previewVertexShader();
std::string previewPictureShader();
std::string previewCopyShader();
std::string previewMaskShader();

} // namespace media
