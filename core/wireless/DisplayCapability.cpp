/*
 * Decides whether a width, height and frame rate form a profile on offer, by matching against
 * fixed lists and the model catalogue.
 */
#include "wireless/DisplayCapability.h"

#include "capture/AppleModelCatalogue.h"

#include <algorithm>
#include <array>
#include <utility>

namespace capture {
namespace {

using Size = std::pair<std::uint32_t, std::uint32_t>;

// Pairs are compared in order, width first, so each orientation needs its own entry. The rate
// picks the list: 1920x1080 passes at 60 and fails at 30, while 1280x720 does the reverse.
constexpr std::array<Size, 7> kProfilesAt60{{
    {2880, 2880}, {2880, 5120}, {5120, 2880}, {2360, 2360}, {2732, 2732}, {1920, 1080}, {1080, 1920}}};
constexpr std::array<Size, 4> kProfilesAt30{{{1280, 720}, {720, 1280}, {960, 540}, {540, 960}}};

template <std::size_t N>
bool listed(const std::array<Size, N>& profiles, std::uint32_t width, std::uint32_t height)
{
    return std::find(profiles.begin(), profiles.end(), Size{width, height}) != profiles.end();
}

} // namespace

bool isSupportedDisplayCapability(std::uint32_t width, std::uint32_t height, std::uint32_t fps)
{
    // A square whose side equals a model's native height has room for that panel upright or
    // turned.
    if (fps == 60 && width == height
        && std::any_of(appleModelCatalogue.begin(), appleModelCatalogue.end(),
                       [width](const AppleModelInfo& model) { return model.nativeHeight == width; }))
        return true;
    if (fps == 60 && listed(kProfilesAt60, width, height))
        return true;
    return fps == 30 && listed(kProfilesAt30, width, height);
}

} // namespace capture
