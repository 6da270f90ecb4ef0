#include "wda/WdaGesture.h"

#include "wda/WdaUsbError.h"

#include <algorithm>
#include <cmath>

namespace bridge::wda {
namespace {

// Nearest whole number, halves to the even one (the default rounding mode).
double roundHalfEven(double value)
{
    return std::nearbyint(value);
}

double side(const nlohmann::json& value)
{
    if (!value.is_number())
        throw wdaError(WdaFault::ScreenSizeInvalid);
    const double number = value.get<double>();
    if (!std::isfinite(number) || number <= 0 || number > kMaxScreenSide)
        throw wdaError(WdaFault::ScreenSizeInvalid);
    return number;
}

nlohmann::ordered_json pointerMove(const GesturePoint& point, const ScreenSize& size, std::int64_t duration)
{
    const double wholeWidth = std::trunc(size.width);
    const double wholeHeight = std::trunc(size.height);
    const auto x = static_cast<std::int64_t>(std::min(wholeWidth - 1, roundHalfEven(point.x * size.width)));
    const auto y = static_cast<std::int64_t>(std::min(wholeHeight - 1, roundHalfEven(point.y * size.height)));
    nlohmann::ordered_json move;
    move["type"] = "pointerMove";
    move["origin"] = "viewport";
    move["duration"] = duration;
    move["x"] = x;
    move["y"] = y;
    return move;
}

} // namespace

void appendMove(std::vector<GesturePoint>& gesture, const GesturePoint& point)
{
    if (gesture.size() >= kMaxGesturePoints) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < gesture.size(); i += 2)
            gesture[kept++] = gesture[i];
        gesture.resize(kept);
    }
    gesture.push_back(point);
}

ScreenSize screenSizeFromAnswer(const nlohmann::json& answer)
{
    if (!answer.is_object())
        throw wdaError(WdaFault::ScreenSizeInvalid);
    const auto value = answer.find("value");
    if (value == answer.end() || !value->is_object())
        throw wdaError(WdaFault::ScreenSizeInvalid);
    const auto width = value->find("width");
    const auto height = value->find("height");
    if (width == value->end() || height == value->end())
        throw wdaError(WdaFault::ScreenSizeInvalid);
    return {side(*width), side(*height)};
}

nlohmann::ordered_json strokeActions(const std::vector<GesturePoint>& stroke, const ScreenSize& size)
{
    nlohmann::ordered_json actions = nlohmann::ordered_json::array();
    actions.push_back(pointerMove(stroke.front(), size, 0));
    actions.push_back({{"type", "pointerDown"}, {"button", 0}});
    for (std::size_t i = 1; i < stroke.size(); ++i) {
        const double milliseconds = (stroke[i].time - stroke[i - 1].time) * 1000.0;
        const double rounded = std::isfinite(milliseconds) ? roundHalfEven(milliseconds) : 1;
        actions.push_back(pointerMove(stroke[i], size, static_cast<std::int64_t>(std::max(1.0, rounded))));
    }
    actions.push_back({{"type", "pointerUp"}, {"button", 0}});
    nlohmann::ordered_json pointer;
    pointer["type"] = "pointer";
    pointer["id"] = "finger0";
    pointer["parameters"] = {{"pointerType", "touch"}};
    pointer["actions"] = std::move(actions);
    nlohmann::ordered_json body;
    body["actions"] = nlohmann::ordered_json::array({std::move(pointer)});
    return body;
}

} // namespace bridge::wda
