// The input frames: the bridge's checks in their order with their messages, the GUI writers'
// frames read back to what they sent, the frame body rules and the generation filter.
#include "protocol/BridgeFrameCodec.h"
#include "protocol/BridgeInputFrames.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using nlohmann::json;

json touch(json points)
{
    return {{"schema", "tavrin.touch.v2"}, {"kind", "touch_batch"}, {"seq", 1}, {"points", std::move(points)}};
}

json point(json id = 0, json action = "down", json x = 0.5, json y = 0.5)
{
    return {{"pointerId", std::move(id)}, {"action", std::move(action)}, {"normalizedX", std::move(x)},
            {"normalizedY", std::move(y)}};
}

json keyboard(json usages)
{
    return {{"schema", "tavrin.touch.v2"}, {"kind", "keyboard_batch"}, {"seq", 1}, {"usages", std::move(usages)}};
}

json button(json page, json code, json state)
{
    return {{"schema", "tavrin.touch.v2"}, {"kind", "button_event"}, {"seq", 1},
            {"usagePage", std::move(page)}, {"usageCode", std::move(code)}, {"state", std::move(state)}};
}

json with(json frame, const std::string& key, json value)
{
    frame[key] = std::move(value);
    return frame;
}

json without(json frame, const std::string& key)
{
    frame.erase(key);
    return frame;
}

struct RejectedCase {
    const char* name;
    std::function<void(const json&)> decode;
    json frame;
    const char* message;
};

const auto decodeTouch = [](const json& frame) { bridge::decodeTouchBatch(frame); };
const auto decodeKeyboard = [](const json& frame) { bridge::decodeKeyboardBatch(frame); };
const auto decodeButton = [](const json& frame) { bridge::decodeButtonEvent(frame); };

TEST(BridgeInputFrames, EachCheckFailsWithItsMessageInOrder)
{
    const json one = json::array({point()});
    const std::vector<RejectedCase> cases = {
        {"schema before kind", decodeTouch, with(with(touch(one), "schema", "x"), "kind", "x"),
         "unsupported touch message schema"},
        {"unknown kind reads as touch", decodeTouch, with(touch(one), "kind", "swipe"), "unsupported touch message kind"},
        {"text schema without request id", decodeTouch,
         {{"schema", "tavrin.clipboard.rpc.v1"}, {"kind", "write_clipboard"}, {"text", "a"}},
         "unsupported touch message schema"},
        {"seq -1", decodeTouch, with(touch(one), "seq", -1), "sequence must be a non-negative integer"},
        {"seq true", decodeTouch, with(touch(one), "seq", true), "sequence must be a non-negative integer"},
        {"seq 1.0", decodeTouch, with(touch(one), "seq", 1.0), "sequence must be a non-negative integer"},
        {"seq missing", decodeTouch, without(touch(one), "seq"), "sequence must be a non-negative integer"},
        {"timestamp fraction", decodeTouch, with(touch(one), "timestampNs", 1.5), "timestampNs must be an integer"},
        {"timestamp text", decodeTouch, with(touch(one), "timestampNs", "1"), "timestampNs must be an integer"},
        {"no points", decodeTouch, touch(json::array()), "points must contain 1..5 items"},
        {"six points", decodeTouch, touch(json::array({point(0), point(1), point(2), point(3), point(4), point(5)})),
         "points must contain 1..5 items"},
        {"points not a list", decodeTouch, touch(json::object()), "points must contain 1..5 items"},
        {"point not an object", decodeTouch, touch(json::array({1})), "each point must be an object"},
        {"pointer -1", decodeTouch, touch(json::array({point(-1)})), "pointerId must be a non-negative integer"},
        {"pointer true", decodeTouch, touch(json::array({point(true)})), "pointerId must be a non-negative integer"},
        {"repeated pointer", decodeTouch, touch(json::array({point(1), point(1)})),
         "pointerId must be unique within a batch"},
        {"action case", decodeTouch, touch(json::array({point(0, "Move")})), "action must be down, move, or up"},
        {"x 1.5", decodeTouch, touch(json::array({point(0, "move", 1.5)})), "normalizedX must be between 0 and 1"},
        {"x true", decodeTouch, touch(json::array({point(0, "move", true)})), "normalizedX must be between 0 and 1"},
        {"x negative", decodeTouch, touch(json::array({point(0, "move", -0.0001)})),
         "normalizedX must be between 0 and 1"},
        {"y text", decodeTouch, touch(json::array({point(0, "move", 0, "0.5")})), "normalizedY must be between 0 and 1"},
        {"second point checked after the first", decodeTouch,
         touch(json::array({point(0, "move", 0.1, 2), point(0)})), "normalizedY must be between 0 and 1"},
        {"keyboard schema", decodeKeyboard, with(keyboard(json::array()), "schema", "v1"),
         "unsupported keyboard message schema"},
        {"keyboard kind", decodeKeyboard, with(keyboard(json::array()), "kind", "touch_batch"),
         "unsupported keyboard message kind"},
        {"keyboard seq", decodeKeyboard, with(keyboard(json::array()), "seq", "1"),
         "sequence must be a non-negative integer"},
        {"31 usages", decodeKeyboard, keyboard(json(std::vector<int>(31, 4))), "usages must contain 0..30 items"},
        {"usage 240", decodeKeyboard, keyboard(json::array({4, 240})), "keyboard usage must be between 0 and 239"},
        {"usage true", decodeKeyboard, keyboard(json::array({true})), "keyboard usage must be between 0 and 239"},
        {"release with keys", decodeKeyboard, with(keyboard(json::array({4})), "releaseAll", true),
         "keyboard ownership release must be empty"},
        {"button schema", decodeButton, with(button(12, 48, "down"), "schema", ""),
         "unsupported button message schema"},
        {"button kind", decodeButton, with(button(12, 48, "down"), "kind", "button"), "unsupported button message kind"},
        {"button page -1", decodeButton, button(-1, 48, "down"),
         "button sequence and usages must be non-negative integers"},
        {"button page 65536", decodeButton, button(65536, 48, "down"), "invalid button usage or state"},
        {"button code 65536", decodeButton, button(12, 65536, "down"), "invalid button usage or state"},
        {"button state", decodeButton, button(12, 48, "pressed"), "invalid button usage or state"},
        {"paste text not a string", [](const json& frame) { bridge::decodePasteText(frame); },
         {{"kind", "paste_text"}, {"text", 5}}, "paste text must be a string"},
    };
    for (const RejectedCase& test : cases) {
        SCOPED_TRACE(test.name);
        try {
            test.decode(test.frame);
            ADD_FAILURE() << "accepted " << test.frame.dump();
        } catch (const bridge::FrameRejected& rejected) {
            EXPECT_STREQ(rejected.what(), test.message);
        }
    }
}

TEST(BridgeInputFrames, ValidFramesReadAsGiven)
{
    const auto batch = bridge::decodeTouchBatch(
        touch(json::array({point(3, "up", 1, 0), point(0, "move", 0.25, 1.0)})));
    ASSERT_EQ(batch.points.size(), 2u);
    EXPECT_EQ(batch.points[0], (bridge::TouchPoint{3, bridge::TouchAction::Up, 1.0, 0.0}));
    EXPECT_FALSE(batch.timestampNs.has_value());
    EXPECT_EQ(bridge::decodeTouchBatch(with(touch(json::array({point()})), "timestampNs", nullptr)).timestampNs,
              std::nullopt);

    EXPECT_EQ(bridge::decodeKeyboardBatch(keyboard(json::array({4, 4, 5}))).usages,
              (std::vector<std::uint8_t>{4, 5}));
    EXPECT_TRUE(bridge::decodeKeyboardBatch(with(keyboard(json::array()), "releaseAll", true)).releaseAll);
    EXPECT_FALSE(bridge::decodeKeyboardBatch(with(keyboard(json::array({4})), "releaseAll", 1)).releaseAll);
    EXPECT_EQ(bridge::decodeKeyboardBatch(keyboard(json(std::vector<int>(30, 239)))).usages.size(), 1u);

    EXPECT_EQ(bridge::decodeButtonEvent(button(12, 233, "canceled")).state, bridge::ButtonState::Canceled);
    EXPECT_EQ(bridge::decodeButtonEvent(button(65535, 65535, "up")).usageCode, 65535u);
}

// What the GUI's writers build for each input reaches the bridge unchanged through the frame.
TEST(BridgeInputFrames, WrittenFramesDecodeToWhatWasSent)
{
    const auto throughFrame = [](const json& body) {
        const std::string frame = bridge::encodeFrame(body);
        std::array<std::uint8_t, 4> header{};
        std::copy_n(frame.begin(), 4, header.begin());
        EXPECT_EQ(bridge::frameBodyLength(header), frame.size() - 4);
        const auto decoded = bridge::decodeFrameBody(std::string_view(frame).substr(4));
        EXPECT_TRUE(decoded.has_value());
        return decoded.value_or(json());
    };

    const bridge::TouchBatchFrame touchFrame{4, 1, 1766800000000000000, {{0, bridge::TouchAction::Move, 1.0, 0.125}}};
    EXPECT_EQ(bridge::decodeTouchBatch(throughFrame(bridge::toJson(touchFrame))), touchFrame);

    const bridge::KeyboardBatchFrame keys{4, 2, std::nullopt, {4, 225}, false};
    EXPECT_EQ(bridge::decodeKeyboardBatch(throughFrame(bridge::toJson(keys))), keys);

    const bridge::ButtonEventFrame press{4, 3, 12, 233, bridge::ButtonState::Down};
    EXPECT_EQ(bridge::decodeButtonEvent(throughFrame(bridge::toJson(press))), press);

    const bridge::PasteTextRequest paste{4, 5, "req7", "你好 👋"};
    const json pasted = throughFrame(bridge::toJson(paste));
    EXPECT_EQ(pasted.at("schema"), "tavrin.clipboard.rpc.v1");
    EXPECT_EQ(pasted.at("requestId"), "req7");
    EXPECT_EQ(bridge::decodePasteText(pasted), paste.text);
    EXPECT_TRUE(bridge::generationApplies(pasted, 4));
}

TEST(BridgeInputFrames, BodiesMustBeUtf8JsonObjects)
{
    EXPECT_TRUE(bridge::decodeFrameBody(R"({"kind":"touch_batch","text":"é"})").has_value());
    EXPECT_TRUE(bridge::decodeFrameBody(" {} \r\n").has_value());
    for (const std::string body : {"[]", "1", "\"x\"", "null", "{", "{}{}", "{\"a\":NaN}", "\xEF\xBB\xBF{}",
                                   "{\"a\":\"\xC3\"}", "{\"a\":\"\xED\xA0\x80\"}", "{\"a\":\"\xC0\xAF\"}"}) {
        SCOPED_TRACE(body);
        EXPECT_FALSE(bridge::decodeFrameBody(body).has_value());
    }
    EXPECT_FALSE(bridge::isValidFrameBodyLength(0));
    EXPECT_TRUE(bridge::isValidFrameBodyLength(1));
    EXPECT_TRUE(bridge::isValidFrameBodyLength(4194304));
    EXPECT_FALSE(bridge::isValidFrameBodyLength(4194305));
    EXPECT_EQ(bridge::frameBodyLength({0x00, 0x00, 0x40, 0x00}), 4194304u);
}

TEST(BridgeInputFrames, GenerationFilterAndRequestRules)
{
    EXPECT_TRUE(bridge::generationApplies(json::object(), 4));
    EXPECT_TRUE(bridge::generationApplies({{"generation", nullptr}}, 4));
    EXPECT_TRUE(bridge::generationApplies({{"generation", 4}}, 4));
    EXPECT_FALSE(bridge::generationApplies({{"generation", 3}}, 4));
    EXPECT_FALSE(bridge::generationApplies({{"generation", 4.0}}, 4));
    EXPECT_FALSE(bridge::generationApplies({{"generation", "4"}}, 4));
    EXPECT_EQ(bridge::generationText({{"generation", 3}}), "3");

    EXPECT_TRUE(bridge::isValidRequestId("a1"));
    EXPECT_TRUE(bridge::isValidRequestId(std::string(64, 'Z')));
    EXPECT_FALSE(bridge::isValidRequestId(std::string(65, 'Z')));
    EXPECT_FALSE(bridge::isValidRequestId("a-1"));
    EXPECT_FALSE(bridge::isValidRequestId(""));
    EXPECT_FALSE(bridge::isValidRequestId("é"));

    // The limit counts UTF-8 bytes: 21846 three-byte characters are 65538 bytes.
    EXPECT_TRUE(bridge::isAcceptableRequestText(""));
    EXPECT_TRUE(bridge::isAcceptableRequestText(std::string(65536, 'a')));
    EXPECT_FALSE(bridge::isAcceptableRequestText(std::string(65537, 'a')));
    std::string wide;
    for (int index = 0; index < 21846; ++index)
        wide += "你";
    EXPECT_FALSE(bridge::isAcceptableRequestText(wide));
    EXPECT_FALSE(bridge::isAcceptableRequestText(5));
}

} // namespace
