// The backend's input loop: frames of generation 1 with a rising "seq" become gestures, typed
// text and button presses; every other kind of input ends the backend.
#include "wda/WdaUsbBackend.h"

#include "BridgeErrors.h"
#include "async/Cancellation.h"
#include "wda/WdaEvents.h"
#include "wda/WdaUsbError.h"

#include <chrono>
#include <cmath>

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace bridge::wda {
namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

constexpr std::uint32_t kConsumerPage = 12;

const char* buttonName(std::uint32_t usage)
{
    switch (usage) {
    case 64: return "home";
    case 233: return "volumeUp";
    case 234: return "volumeDown";
    case 48: return "lock";
    default: return nullptr;
    }
}

// The text as single Unicode code points, each a string; the text is valid UTF-8 already.
Json codePoints(const std::string& text)
{
    Json characters = Json::array();
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        characters.push_back(text.substr(i, length));
        i += length;
    }
    return characters;
}

OrderedJson keysBody(const std::string& text)
{
    OrderedJson body;
    body["value"] = codePoints(text);
    return body;
}

OrderedJson pressBody(const char* name)
{
    OrderedJson body;
    body["name"] = name;
    return body;
}

bool isValidUtf8(const std::string& text)
{
    try {
        (void)Json(text).dump();
    } catch (const Json::exception&) {
        return false;
    }
    return true;
}

std::int64_t wallClockNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

double monotonicSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

bool WdaUsbBackend::acceptSequence(const Json& frame)
{
    const auto seq = frame.find("seq");
    if (seq == frame.end() || !isJsonInteger(*seq))
        return false;
    // Negative numbers never pass the −1 that the count starts from.
    if (!seq->is_number_unsigned() && seq->get<std::int64_t>() < 0)
        return false;
    const std::uint64_t value = seq->get<std::uint64_t>();
    if (lastSeq_ && value <= *lastSeq_)
        return false;
    lastSeq_ = value;
    return true;
}

asio::awaitable<void> WdaUsbBackend::input_loop()
{
    for (;;) {
        std::optional<Json> frame = co_await channel_.read_message();
        if (!frame)
            co_return;
        co_await applyFrame(*frame);
    }
}

asio::awaitable<void> WdaUsbBackend::applyFrame(const Json& frame)
{
    if (!frame.is_object())
        co_return;
    const auto generation = frame.find("generation");
    if (generation == frame.end() || !isJsonInteger(*generation) || !generation->is_number_integer()
        || generation->get<std::int64_t>() != Generation)
        co_return;
    if (!acceptSequence(frame))
        co_return;
    const std::string kind = frameKind(frame);
    if (kind == "touch_batch")
        co_await applyTouchBatch(frame);
    else if (kind == "paste_text")
        co_await applyPasteText(frame);
    else if (kind == "button_event")
        co_await applyButton(frame);
    else
        throw wdaError(WdaFault::BadKind);
}

asio::awaitable<void> WdaUsbBackend::applyTouchBatch(const Json& frame)
{
    const TouchBatchFrame batch = touchDecoder_(frame);
    if (batch.points.size() != 1 || batch.points.front().pointerId != 0)
        throw wdaError(WdaFault::MultitouchUnsupported);
    const TouchPoint& point = batch.points.front();
    const auto staleAfter = std::chrono::duration_cast<std::chrono::nanoseconds>(limits_.wdaStaleLift).count();
    // The one comparison on the wall clock: the sender stamps its frames with it.
    if (point.action == TouchAction::Up && batch.timestampNs && wallClockNs() - *batch.timestampNs > staleAfter) {
        gesture_.reset();
        co_await channel_.emit(staleInputWarning());
        co_return;
    }
    co_await touch(point, batch.timestampNs);
}

asio::awaitable<void> WdaUsbBackend::touch(const TouchPoint& point, std::optional<std::int64_t> timestampNs)
{
    const double time = timestampNs ? static_cast<double>(*timestampNs) / 1e9 : monotonicSeconds();
    const double x = point.normalizedX;
    const double y = point.normalizedY;
    if (!std::isfinite(x) || !std::isfinite(y) || x < 0 || x > 1 || y < 0 || y > 1)
        throw wdaError(WdaFault::BadCoordinate);
    const GesturePoint here{time, x, y};
    if (point.action == TouchAction::Down) {
        gesture_ = std::vector<GesturePoint>{here};
        co_return;
    }
    if (!gesture_)
        co_return;
    const double longest = std::chrono::duration<double>(limits_.wdaGestureLength).count();
    if (time - gesture_->front().time > longest) {
        gesture_.reset();
        throw wdaError(WdaFault::GestureTooLong);
    }
    if (point.action == TouchAction::Move) {
        appendMove(*gesture_, here);
        co_return;
    }
    std::vector<GesturePoint> stroke = std::move(*gesture_);
    gesture_.reset();
    stroke.push_back(here);
    co_await replayStroke(std::move(stroke));
}

asio::awaitable<void> WdaUsbBackend::replayStroke(std::vector<GesturePoint> stroke)
{
    const ScreenSize size = screenSizeFromAnswer(co_await request("GET", sessionPath("/window/size")));
    co_await request("POST", sessionPath("/actions"), strokeActions(stroke, size), limits_.wdaGestureRequest);
}

asio::awaitable<void> WdaUsbBackend::applyPasteText(const Json& frame)
{
    const auto schema = frame.find("schema");
    const auto text = frame.find("text");
    const auto requestId = frame.find("requestId");
    const bool valid = schema != frame.end() && schema->is_string() && schema->get<std::string>() == ClipboardSchema
        && text != frame.end() && text->is_string() && !text->get_ref<const std::string&>().empty()
        && text->get_ref<const std::string&>().size() <= MaxRequestTextBytes
        && isValidUtf8(text->get<std::string>()) && requestId != frame.end() && requestId->is_string()
        && isValidRequestId(requestId->get<std::string>());
    if (!valid)
        throw wdaError(WdaFault::BadText);
    const std::string id = requestId->get<std::string>();
    std::exception_ptr failure;
    try {
        co_await request("POST", sessionPath("/wda/keys"), keysBody(text->get<std::string>()));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (!isCancellation(failure))
            co_await channel_.emit(clipboardResult(id, false));
        std::rethrow_exception(failure);
    }
    co_await channel_.emit(clipboardResult(id, true));
}

asio::awaitable<void> WdaUsbBackend::applyButton(const Json& frame)
{
    const ButtonEventFrame event = buttonDecoder_(frame);
    const char* name = event.usagePage == kConsumerPage ? buttonName(event.usageCode) : nullptr;
    if (name == nullptr)
        throw wdaError(WdaFault::BadButton);
    // The runner's press is a whole click: the lift sends nothing.
    if (event.state != ButtonState::Down)
        co_return;
    co_await request("POST", sessionPath("/wda/pressButton"), pressBody(name));
}

} // namespace bridge::wda
