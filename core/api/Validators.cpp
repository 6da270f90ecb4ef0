/*
 * Answers range questions about export arguments without changing anything; the float checks all
 * go through one helper, so they share its handling of NaN and infinity.
 */
#include "api/Validators.h"

#include <cmath>

namespace api {
namespace {

// Both ends are included; NaN and infinities fail.
bool within(float value, float low, float high)
{
    return std::isfinite(value) && value >= low && value <= high;
}

} // namespace

bool isValidSizePair(std::uint32_t width, std::uint32_t height)
{
    // Zero is accepted only for both sides together: 0x0 passes, but 1920x0 falls through and
    // fails the minimum of 16.
    if (width == 0 && height == 0)
        return true;
    return width >= 16 && width <= 8192 && height >= 16 && height <= 8192;
}

bool isValidFrameRateLimit(std::uint32_t framesPerSecond)
{
    return framesPerSecond <= 120;
}

bool isValidVolume(float volume)
{
    return within(volume, 0.0f, 1.0f);
}

bool isValidImageAdjustments(float brightness, float contrast, float saturation, float gamma)
{
    return within(brightness, -1.0f, 1.0f) && within(contrast, 0.0f, 2.0f) && within(saturation, 0.0f, 2.0f)
        && within(gamma, 0.5f, 2.0f);
}

bool isValidCornerProfile(float radius, float exponent)
{
    return within(radius, 0.0f, 0.5f) && within(exponent, 1.5f, 8.0f);
}

bool isValidWindowOpacity(float opacity)
{
    return within(opacity, 0.1f, 1.0f);
}

bool isValidSelector(std::uint32_t value)
{
    return value <= 2;
}

} // namespace api
