#pragma once
// The input frames both ends of the bridge speak: what the GUI's writers put into a frame body
// (toJson) and how the bridge checks and reads a body back (decode*). The decoders run their
// checks in a fixed order and fail with the first check's message, which the bridge reports to
// the GUI inside its "send_failed" warning.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace bridge {

inline constexpr std::string_view TouchSchema = "tavrin.touch.v2";
inline constexpr std::string_view ClipboardSchema = "tavrin.clipboard.rpc.v1";
inline constexpr std::size_t MaxTouchPoints = 5;
inline constexpr std::size_t MaxKeyboardUsages = 30;
inline constexpr std::int64_t MaxKeyboardUsage = 239;
inline constexpr std::int64_t MaxButtonUsage = 65535;
inline constexpr std::size_t MaxRequestIdLength = 64;
inline constexpr std::size_t MaxRequestTextBytes = 65536;

// A frame that fails its checks; what() is the message of the first failing check.
class FrameRejected : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class TouchAction { Down, Move, Up };
enum class ButtonState { Down, Up, Canceled };

std::string_view touchActionName(TouchAction action);
std::string_view buttonStateName(ButtonState state);

struct TouchPoint {
    std::uint64_t pointerId = 0;
    TouchAction action = TouchAction::Down;
    double normalizedX = 0;
    double normalizedY = 0;
    bool operator==(const TouchPoint&) const = default;
};

struct TouchBatchFrame {
    std::optional<std::int64_t> generation;
    std::uint64_t seq = 0;
    std::optional<std::int64_t> timestampNs;
    std::vector<TouchPoint> points;
    bool operator==(const TouchBatchFrame&) const = default;
};

struct KeyboardBatchFrame {
    std::optional<std::int64_t> generation;
    std::uint64_t seq = 0;
    std::optional<std::int64_t> timestampNs;
    // The complete set of keys held after this frame; decoding drops repeats, keeping order.
    std::vector<std::uint8_t> usages;
    bool releaseAll = false;
    bool operator==(const KeyboardBatchFrame&) const = default;
};

struct ButtonEventFrame {
    std::optional<std::int64_t> generation;
    std::uint64_t seq = 0;
    std::uint32_t usagePage = 0;
    std::uint32_t usageCode = 0;
    ButtonState state = ButtonState::Down;
    bool operator==(const ButtonEventFrame&) const = default;
};

struct PasteTextRequest {
    std::optional<std::int64_t> generation;
    std::uint64_t seq = 0;
    std::string requestId;
    std::string text;
    bool operator==(const PasteTextRequest&) const = default;
};

nlohmann::json toJson(const TouchBatchFrame& frame);
nlohmann::json toJson(const KeyboardBatchFrame& frame);
nlohmann::json toJson(const ButtonEventFrame& frame);
nlohmann::json toJson(const PasteTextRequest& frame);

// Each throws FrameRejected. A frame of an unknown kind is read as a touch batch, so it fails
// with a touch message.
TouchBatchFrame decodeTouchBatch(const nlohmann::json& frame);
KeyboardBatchFrame decodeKeyboardBatch(const nlohmann::json& frame);
ButtonEventFrame decodeButtonEvent(const nlohmann::json& frame);
// The "text" of a paste without a request id.
std::string decodePasteText(const nlohmann::json& frame);

// The frame's "kind" when it is a string, else empty.
std::string frameKind(const nlohmann::json& frame);
// A frame applies in `current` when its "generation" is absent, null or equal to it.
bool generationApplies(const nlohmann::json& frame, std::int64_t current);
// The stale "generation" of a frame that does not apply, as text for the drop notice.
std::string generationText(const nlohmann::json& frame);

// 1 to 64 ASCII letters and digits.
bool isValidRequestId(std::string_view requestId);
// A request text is counted in UTF-8 bytes; the empty text is allowed.
bool isAcceptableRequestText(const nlohmann::json& text);

// JSON integers only: never true/false, never a fraction such as 1.0.
bool isJsonInteger(const nlohmann::json& value);

} // namespace bridge
