// The one JSON line writer and the text rules of the bridge's reports.
#include "protocol/BridgeText.h"
#include "protocol/JsonLineWriter.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::ordered_json;

ordered_json sample()
{
    ordered_json line;
    line["event"] = "status";
    line["code"] = "connecting_device";
    line["message"] = "正在建立USB设备会话 👍";
    line["list"] = {1, true, nullptr};
    return line;
}

TEST(JsonLineWriter, EventsAreRawUtf8EndedByALineFeed)
{
    EXPECT_EQ(bridge::writeJsonLine(sample(), bridge::EventLineStyle),
              "{\"event\":\"status\",\"code\":\"connecting_device\",\"message\":\"正在建立USB设备会话 👍\","
              "\"list\":[1,true,null]}\n");
}

TEST(JsonLineWriter, OneShotLinesArePlainAsciiEndedByCrLf)
{
    EXPECT_EQ(bridge::writeJsonLine(sample(), bridge::OneShotLineStyle),
              "{\"event\":\"status\",\"code\":\"connecting_device\",\"message\":\"\\u6b63\\u5728\\u5efa\\u7acbUSB"
              "\\u8bbe\\u5907\\u4f1a\\u8bdd \\ud83d\\udc4d\",\"list\":[1,true,null]}\r\n");
    EXPECT_EQ(bridge::writeJsonLine(sample(), bridge::SpacedOneShotLineStyle).substr(0, 29),
              "{\"event\": \"status\", \"code\": \"");
    EXPECT_NE(bridge::writeJsonLine(sample(), bridge::SpacedOneShotLineStyle).find("[1, true, null]"),
              std::string::npos);
}

TEST(JsonLineWriter, BrokenTextIsReplacedNotFatal)
{
    ordered_json line;
    line["message"] = std::string("bad \xC3 byte");
    EXPECT_EQ(bridge::writeJsonLine(line, bridge::EventLineStyle), "{\"message\":\"bad \xEF\xBF\xBD byte\"}\n");
}

TEST(BridgeText, CutsCountCodePoints)
{
    struct Case {
        std::string text;
        std::size_t limit;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"abcdef", 3, "abc"},
        {"你好世界", 2, "你好"},
        {"a👍b", 2, "a👍"},
        {"short", 300, "short"},
        {"", 5, ""},
        {"a\xC3z", 2, "a\xC3"},
    };
    for (const Case& test : cases)
        EXPECT_EQ(bridge::cutCodePoints(test.text, test.limit), test.expected) << test.text;
}

TEST(BridgeText, MasksTheUdidWhateverItsCase)
{
    const std::string udid = "00008101-001A2B3C4D5E";
    EXPECT_EQ(bridge::maskUdid("lockdown 00008101-001a2b3c4d5e lost; 00008101-001A2B3C4D5E again", udid),
              "lockdown <device> lost; <device> again");
    EXPECT_EQ(bridge::maskUdid("nothing here", udid), "nothing here");
    EXPECT_EQ(bridge::maskUdid("text", ""), "text");
    EXPECT_EQ(bridge::maskUdid("00008101-001A2B3C4D5", udid), "00008101-001A2B3C4D5");
}

} // namespace
