#include "protocol/BridgeInputFrames.h"

#include <algorithm>
#include <cmath>

namespace bridge {
namespace {

using nlohmann::json;

const json* member(const json& frame, std::string_view name)
{
    const auto found = frame.find(name);
    return found == frame.end() ? nullptr : &*found;
}

bool isString(const json* value, std::string_view expected)
{
    return value != nullptr && value->is_string() && value->get_ref<const std::string&>() == expected;
}

bool isNonNegativeInteger(const json* value)
{
    if (value == nullptr || !isJsonInteger(*value))
        return false;
    return value->is_number_unsigned() || value->get<std::int64_t>() >= 0;
}

// Integers beyond the signed range are kept in their low 64 bits, as a stamp is only ever cut.
std::int64_t signedValue(const json& value)
{
    if (value.is_number_unsigned())
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    return value.get<std::int64_t>();
}

std::optional<std::int64_t> optionalInteger(const json& frame, std::string_view name)
{
    const json* value = member(frame, name);
    if (value == nullptr || value->is_null() || !isJsonInteger(*value))
        return std::nullopt;
    return signedValue(*value);
}

bool isUnitFraction(const json* value)
{
    if (value == nullptr || !value->is_number())
        return false;
    const double number = value->get<double>();
    return std::isfinite(number) && number >= 0.0 && number <= 1.0;
}

void require(bool condition, const char* message)
{
    if (!condition)
        throw FrameRejected(message);
}

// Every touch-schema frame opens with its schema and its kind, checked in that order.
void requireTouchSchemaAndKind(const json& frame, std::string_view kind, const char* schemaMessage,
                               const char* kindMessage)
{
    require(isString(member(frame, "schema"), TouchSchema), schemaMessage);
    require(isString(member(frame, "kind"), kind), kindMessage);
}

std::uint64_t decodeSeqAndStamp(const json& frame, std::optional<std::int64_t>& timestampNs)
{
    const json* seq = member(frame, "seq");
    require(isNonNegativeInteger(seq), "sequence must be a non-negative integer");
    const json* stamp = member(frame, "timestampNs");
    require(stamp == nullptr || stamp->is_null() || isJsonInteger(*stamp), "timestampNs must be an integer");
    timestampNs = (stamp == nullptr || stamp->is_null()) ? std::nullopt : std::optional(signedValue(*stamp));
    return seq->get<std::uint64_t>();
}

void putCommon(json& body, std::string_view schema, std::string_view kind, const std::optional<std::int64_t>& generation,
               std::uint64_t seq)
{
    body["schema"] = schema;
    body["kind"] = kind;
    if (generation)
        body["generation"] = *generation;
    body["seq"] = seq;
}

std::optional<TouchAction> parseAction(const json* value)
{
    if (isString(value, "down"))
        return TouchAction::Down;
    if (isString(value, "move"))
        return TouchAction::Move;
    if (isString(value, "up"))
        return TouchAction::Up;
    return std::nullopt;
}

std::optional<ButtonState> parseButtonState(const json* value)
{
    if (isString(value, "down"))
        return ButtonState::Down;
    if (isString(value, "up"))
        return ButtonState::Up;
    if (isString(value, "canceled"))
        return ButtonState::Canceled;
    return std::nullopt;
}

} // namespace

bool isJsonInteger(const json& value)
{
    return value.is_number_integer();
}

std::string_view touchActionName(TouchAction action)
{
    switch (action) {
    case TouchAction::Down: return "down";
    case TouchAction::Move: return "move";
    case TouchAction::Up: return "up";
    }
    return "down";
}

std::string_view buttonStateName(ButtonState state)
{
    switch (state) {
    case ButtonState::Down: return "down";
    case ButtonState::Up: return "up";
    case ButtonState::Canceled: return "canceled";
    }
    return "down";
}

json toJson(const TouchBatchFrame& frame)
{
    json body = json::object();
    putCommon(body, TouchSchema, "touch_batch", frame.generation, frame.seq);
    if (frame.timestampNs)
        body["timestampNs"] = *frame.timestampNs;
    json points = json::array();
    for (const TouchPoint& point : frame.points) {
        points.push_back({{"pointerId", point.pointerId},
                          {"action", touchActionName(point.action)},
                          {"normalizedX", point.normalizedX},
                          {"normalizedY", point.normalizedY}});
    }
    body["points"] = std::move(points);
    return body;
}

json toJson(const KeyboardBatchFrame& frame)
{
    json body = json::object();
    putCommon(body, TouchSchema, "keyboard_batch", frame.generation, frame.seq);
    if (frame.timestampNs)
        body["timestampNs"] = *frame.timestampNs;
    body["usages"] = frame.usages;
    if (frame.releaseAll)
        body["releaseAll"] = true;
    return body;
}

json toJson(const ButtonEventFrame& frame)
{
    json body = json::object();
    putCommon(body, TouchSchema, "button_event", frame.generation, frame.seq);
    body["usagePage"] = frame.usagePage;
    body["usageCode"] = frame.usageCode;
    body["state"] = buttonStateName(frame.state);
    return body;
}

json toJson(const PasteTextRequest& frame)
{
    json body = json::object();
    putCommon(body, ClipboardSchema, "paste_text", frame.generation, frame.seq);
    body["requestId"] = frame.requestId;
    body["text"] = frame.text;
    return body;
}

TouchBatchFrame decodeTouchBatch(const json& frame)
{
    TouchBatchFrame batch;
    requireTouchSchemaAndKind(frame, "touch_batch", "unsupported touch message schema", "unsupported touch message kind");
    batch.seq = decodeSeqAndStamp(frame, batch.timestampNs);
    const json* points = member(frame, "points");
    require(points != nullptr && points->is_array() && !points->empty() && points->size() <= MaxTouchPoints,
            "points must contain 1..5 items");
    for (const json& entry : *points) {
        require(entry.is_object(), "each point must be an object");
        const json* pointerId = member(entry, "pointerId");
        require(isNonNegativeInteger(pointerId), "pointerId must be a non-negative integer");
        TouchPoint point;
        point.pointerId = pointerId->get<std::uint64_t>();
        require(std::none_of(batch.points.begin(), batch.points.end(),
                             [&](const TouchPoint& seen) { return seen.pointerId == point.pointerId; }),
                "pointerId must be unique within a batch");
        const auto action = parseAction(member(entry, "action"));
        require(action.has_value(), "action must be down, move, or up");
        point.action = *action;
        const json* x = member(entry, "normalizedX");
        require(isUnitFraction(x), "normalizedX must be between 0 and 1");
        const json* y = member(entry, "normalizedY");
        require(isUnitFraction(y), "normalizedY must be between 0 and 1");
        point.normalizedX = x->get<double>();
        point.normalizedY = y->get<double>();
        batch.points.push_back(point);
    }
    batch.generation = optionalInteger(frame, "generation");
    return batch;
}

KeyboardBatchFrame decodeKeyboardBatch(const json& frame)
{
    KeyboardBatchFrame batch;
    requireTouchSchemaAndKind(frame, "keyboard_batch", "unsupported keyboard message schema", "unsupported keyboard message kind");
    batch.seq = decodeSeqAndStamp(frame, batch.timestampNs);
    const json* usages = member(frame, "usages");
    require(usages != nullptr && usages->is_array() && usages->size() <= MaxKeyboardUsages,
            "usages must contain 0..30 items");
    for (const json& usage : *usages) {
        require(isNonNegativeInteger(&usage) && usage.get<std::uint64_t>() <= MaxKeyboardUsage,
                "keyboard usage must be between 0 and 239");
        const auto value = static_cast<std::uint8_t>(usage.get<std::uint64_t>());
        if (std::find(batch.usages.begin(), batch.usages.end(), value) == batch.usages.end())
            batch.usages.push_back(value);
    }
    const json* releaseAll = member(frame, "releaseAll");
    batch.releaseAll = releaseAll != nullptr && releaseAll->is_boolean() && releaseAll->get<bool>();
    require(!batch.releaseAll || batch.usages.empty(), "keyboard ownership release must be empty");
    batch.generation = optionalInteger(frame, "generation");
    return batch;
}

ButtonEventFrame decodeButtonEvent(const json& frame)
{
    ButtonEventFrame event;
    requireTouchSchemaAndKind(frame, "button_event", "unsupported button message schema", "unsupported button message kind");
    const json* seq = member(frame, "seq");
    const json* page = member(frame, "usagePage");
    const json* code = member(frame, "usageCode");
    require(isNonNegativeInteger(seq) && isNonNegativeInteger(page) && isNonNegativeInteger(code),
            "button sequence and usages must be non-negative integers");
    const auto state = parseButtonState(member(frame, "state"));
    require(page->get<std::uint64_t>() <= MaxButtonUsage && code->get<std::uint64_t>() <= MaxButtonUsage
                && state.has_value(),
            "invalid button usage or state");
    event.seq = seq->get<std::uint64_t>();
    event.usagePage = static_cast<std::uint32_t>(page->get<std::uint64_t>());
    event.usageCode = static_cast<std::uint32_t>(code->get<std::uint64_t>());
    event.state = *state;
    event.generation = optionalInteger(frame, "generation");
    return event;
}

std::string decodePasteText(const json& frame)
{
    const json* text = member(frame, "text");
    require(text != nullptr && text->is_string(), "paste text must be a string");
    return text->get<std::string>();
}

std::string frameKind(const json& frame)
{
    const json* kind = member(frame, "kind");
    return kind != nullptr && kind->is_string() ? kind->get<std::string>() : std::string();
}

bool generationApplies(const json& frame, std::int64_t current)
{
    const json* generation = member(frame, "generation");
    if (generation == nullptr || generation->is_null())
        return true;
    return isJsonInteger(*generation) && signedValue(*generation) == current;
}

std::string generationText(const json& frame)
{
    const json* generation = member(frame, "generation");
    return generation == nullptr ? std::string("null") : generation->dump();
}

bool isValidRequestId(std::string_view requestId)
{
    if (requestId.empty() || requestId.size() > MaxRequestIdLength)
        return false;
    return std::all_of(requestId.begin(), requestId.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
}

bool isAcceptableRequestText(const json& text)
{
    return text.is_string() && text.get_ref<const std::string&>().size() <= MaxRequestTextBytes;
}

} // namespace bridge
