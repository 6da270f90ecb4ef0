#pragma once
// Range checks that several exports share. Each is a pure yes/no.
#include <cstdint>

namespace api {

// Both 0 (native), or both within 16..8192.
bool isValidSizePair(std::uint32_t width, std::uint32_t height);
bool isValidFrameRateLimit(std::uint32_t framesPerSecond); // 0..120
bool isValidVolume(float volume);                          // finite, 0..1
bool isValidImageAdjustments(float brightness, float contrast, float saturation, float gamma);
bool isValidCornerProfile(float radius, float exponent);
bool isValidWindowOpacity(float opacity);
bool isValidSelector(std::uint32_t value); // policy-like selectors 0..2

} // namespace api
