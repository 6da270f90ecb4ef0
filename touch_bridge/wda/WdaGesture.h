#pragma once
// A one-finger gesture as the runner replays it: the points from "down" to "up", thinned by
// halving so that at most 128 are kept while the finger moves, and the W3C pointer actions of the
// whole stroke once it lifts.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <vector>

namespace bridge::wda {

inline constexpr std::size_t kMaxGesturePoints = 128;
inline constexpr double kMaxScreenSide = 10000;

struct GesturePoint {
    double time = 0; // seconds
    double x = 0;    // 0..1 of the width
    double y = 0;    // 0..1 of the height
};

struct ScreenSize {
    double width = 0;
    double height = 0;
};

// A move: when the gesture holds 128 points or more it keeps every second one (the first, the
// third, …); then the point is appended.
void appendMove(std::vector<GesturePoint>& gesture, const GesturePoint& point);

// The "value" of a window-size answer; fails with "wda_screen_size_invalid" unless both sides are
// finite numbers above 0 and at most 10000.
ScreenSize screenSizeFromAnswer(const nlohmann::json& answer);

// The body of the actions request for `stroke` (at least one point) on a screen of `size`.
nlohmann::ordered_json strokeActions(const std::vector<GesturePoint>& stroke, const ScreenSize& size);

} // namespace bridge::wda
