// The WebDriverAgent backend's rules and readers, without a phone: identities, the runner
// settings file, the runner choice, the gesture's thinning and actions, the screen size and the runner's HTTP answers.
#include "wda/HttpResponseReader.h"
#include "wda/RunnerSearch.h"
#include "wda/RunnerSettings.h"
#include "wda/WdaGesture.h"
#include "wda/WdaIdentity.h"
#include "wda/WdaUsbError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace {

using namespace bridge::wda;
using Json = nlohmann::json;

std::string failureCode(const std::function<void()>& action)
{
    try {
        action();
    } catch (const WdaUsbError& error) {
        return error.code() + ": " + error.what();
    }
    return "";
}

TEST(WdaIdentity, TrimsDropsHyphensAndUpperCases)
{
    EXPECT_EQ(identity("ab-cd"), "ABCD");
    EXPECT_EQ(identity("  00008101-000a1b2c3d4e5f60\t\n"), "00008101000A1B2C3D4E5F60");
    EXPECT_EQ(identity("--"), "");
    EXPECT_EQ(identity(""), "");
}

constexpr char kUdid[] = "00008101-000A1B2C3D4E5F60";

TEST(WdaRunnerSettings, ReadsTheEntryOfThePhoneInAnyForm)
{
    struct Row {
        const char* text;
        std::optional<std::string> setting;
        bool invalid;
    };
    const std::string runner = "com.example.WebDriverAgentRunner.xctrunner";
    const Row rows[] = {
        {R"({})", std::nullopt, false},
        {R"({"00008101-000a1b2c3d4e5f60": "com.example.WebDriverAgentRunner.xctrunner"})", runner, false},
        {R"({" 00008101000A1B2C3D4E5F60 ": "com.example.WebDriverAgentRunner.xctrunner"})", runner, false},
        {R"({"OTHER": "x", "00008101000A1B2C3D4E5F60": null})", std::nullopt, false},
        {R"({"00008101000A1B2C3D4E5F60": "a", "00008101-000A1B2C3D4E5F60": "b"})", std::nullopt, true},
        {R"({"00008101000A1B2C3D4E5F60": ""})", std::nullopt, true},
        {R"({"00008101000A1B2C3D4E5F60": 7})", std::nullopt, true},
        {R"([1, 2])", std::nullopt, true},
        {R"(not json)", std::nullopt, true},
    };
    for (const Row& row : rows) {
        std::optional<std::string> setting;
        const std::string failure = failureCode([&] { setting = runnerSettingFromText(row.text, kUdid); });
        if (row.invalid) {
            EXPECT_EQ(failure, "wda_config_invalid: WDA 设备配置无效，请检查 tools/wda_devices.json。") << row.text;
        } else {
            EXPECT_EQ(failure, "") << row.text;
            EXPECT_EQ(setting, row.setting) << row.text;
        }
    }
    const std::string longest(255, 'a');
    EXPECT_EQ(runnerSettingFromText(Json{{kUdid, longest}}.dump(), kUdid), longest);
    EXPECT_NE(failureCode([&] { runnerSettingFromText(Json{{kUdid, longest + "a"}}.dump(), kUdid); }), "");
    EXPECT_EQ(runnerSetting("/nonexistent/wda_devices.json", kUdid), std::nullopt);
}

ApplicationList applications(std::initializer_list<std::pair<const char*, const char*>> entries)
{
    ApplicationList list;
    for (const auto& [bundleId, executable] : entries) {
        plist::Value::DictionaryType record;
        record.emplace("CFBundleIdentifier", plist::Value(bundleId));
        record.emplace("CFBundleExecutable", plist::Value(executable));
        list.emplace(bundleId, plist::Value(std::move(record)));
    }
    return list;
}

TEST(WdaRunnerSearch, ChoosesTheConfiguredOrTheOneRunner)
{
    const ApplicationList none = applications({{"com.example.notes", "Notes"}});
    const ApplicationList one = applications({{"com.example.notes", "Notes"}, {"com.acme.agent", "WebDriverAgentRunner-Runner"}});
    const ApplicationList byId = applications({{"com.facebook.webdriveragentrunner.xctrunner", "Runner"}});
    const ApplicationList two = applications({{"com.acme.agent", "WebDriverAgentRunner-Runner"}, {"org.b.WebDriverAgentRunner", "X"}});
    EXPECT_EQ(chooseRunner(one, std::nullopt), "com.acme.agent");
    EXPECT_EQ(chooseRunner(byId, std::nullopt), "com.facebook.webdriveragentrunner.xctrunner");
    EXPECT_EQ(chooseRunner(two, std::string("org.b.WebDriverAgentRunner")), "org.b.WebDriverAgentRunner");
    EXPECT_EQ(chooseRunner(none, std::string("com.example.notes")), "com.example.notes");
    EXPECT_EQ(failureCode([&] { chooseRunner(none, std::nullopt); }),
              "wda_not_installed: 该手机未安装已签名的 iOS 16 WDA。USB 投屏继续，安装后可重试控制。");
    EXPECT_EQ(failureCode([&] { chooseRunner(one, std::string("com.example.missing")); }),
              "wda_not_installed: 该手机未安装配置指定的已签名 WDA；请先安装再重试控制。");
    EXPECT_EQ(failureCode([&] { chooseRunner(two, std::nullopt); }),
              "wda_runner_ambiguous: 检测到多个 WDA，请在 tools/wda_devices.json 为该手机指定 runner Bundle ID。");
}

TEST(WdaGesture, HalvingKeepsTheFirstOfEveryPairAtTheLimit)
{
    std::vector<GesturePoint> gesture;
    for (int i = 0; i < 128; ++i)
        appendMove(gesture, {static_cast<double>(i), 0, 0});
    ASSERT_EQ(gesture.size(), 128U);
    appendMove(gesture, {1000, 0, 0});
    ASSERT_EQ(gesture.size(), 65U);
    EXPECT_EQ(gesture[0].time, 0);
    EXPECT_EQ(gesture[1].time, 2);
    EXPECT_EQ(gesture[63].time, 126);
    EXPECT_EQ(gesture[64].time, 1000);
    for (int i = 0; i < 1000; ++i)
        appendMove(gesture, {2000.0 + i, 0, 0});
    EXPECT_LE(gesture.size(), 128U);
}

TEST(WdaGesture, ActionsRoundHalvesToEvenClampToTheEdgeAndLastAtLeastOneMillisecond)
{
    const ScreenSize size{390, 844};
    const std::vector<GesturePoint> stroke{{0.0, 0.0, 0.0}, {0.0004, 1.0, 1.0}, {0.0109, 0.5, 0.5}, {0.0129, 2.5 / 390, 0}};
    const auto body = strokeActions(stroke, size);
    const auto& pointer = body["actions"][0];
    EXPECT_EQ(pointer["id"], "finger0");
    EXPECT_EQ(pointer["parameters"], Json({{"pointerType", "touch"}}));
    const auto& actions = pointer["actions"];
    ASSERT_EQ(actions.size(), 6U);
    EXPECT_EQ(actions[0].dump(), R"({"type":"pointerMove","origin":"viewport","duration":0,"x":0,"y":0})");
    EXPECT_EQ(actions[1].dump(), R"({"type":"pointerDown","button":0})");
    EXPECT_EQ(actions[2]["duration"], 1) << "0.4 ms apart is at least 1";
    EXPECT_EQ(actions[2]["x"], 389) << "x 1.0 on a width of 390";
    EXPECT_EQ(actions[2]["y"], 843);
    EXPECT_EQ(actions[3]["duration"], 10) << "10.5 ms rounds to the even 10";
    EXPECT_EQ(actions[3]["x"], 195);
    EXPECT_EQ(actions[3]["y"], 422);
    EXPECT_EQ(actions[4]["duration"], 2);
    EXPECT_EQ(actions[4]["x"], 2) << "2.5 points round to the even 2";
    EXPECT_EQ(actions[5].dump(), R"({"type":"pointerUp","button":0})");
    // A fractional width is cut before the edge is taken.
    const auto narrow = strokeActions({{0, 1.0, 1.0}}, ScreenSize{390.7, 844.2});
    EXPECT_EQ(narrow["actions"][0]["actions"][0]["x"], 389);
}

TEST(WdaGesture, ScreenSizeMustBeFiniteAboveZeroAndAtMostTenThousand)
{
    EXPECT_EQ(screenSizeFromAnswer(Json::parse(R"({"value":{"width":390,"height":844.5}})")).height, 844.5);
    for (const char* answer : {R"({})", R"({"value":null})", R"({"value":{"width":390}})",
                               R"({"value":{"width":0,"height":844}})", R"({"value":{"width":390,"height":10001}})",
                               R"({"value":{"width":"390","height":844}})", R"({"value":{"width":-1,"height":844}})"}) {
        EXPECT_EQ(failureCode([&] { screenSizeFromAnswer(Json::parse(answer)); }),
                  "wda_screen_size_invalid: WDA 返回的屏幕尺寸无效。")
            << answer;
    }
}

TEST(WdaHttp, ReadsLengthChunkedAndClosedBodiesInAnyPieces)
{
    struct Row {
        std::string bytes;
        bool completeBeforeClose;
        std::string body;
        bool reusable;
    };
    const Row rows[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}", true, "{}", true},
        {"HTTP/1.1 404 Not Found\r\ncontent-length:  11\r\nX: y\r\n\r\n{\"value\":1}", true, "{\"value\":1}", true},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\n{\"a\r\n4;x=1\r\n\":1}\r\n0\r\n\r\n", true, "{\"a\":1}", true},
        {"HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\n{}", true, "{}", false},
        {"HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n{\"b\":2}", false, "{\"b\":2}", false},
    };
    for (const Row& row : rows) {
        for (std::size_t piece : {std::size_t{1}, std::size_t{7}, row.bytes.size()}) {
            HttpResponseReader reader;
            bool complete = false;
            for (std::size_t at = 0; at < row.bytes.size(); at += piece)
                complete = reader.feed(std::string_view(row.bytes).substr(at, piece));
            EXPECT_EQ(complete, row.completeBeforeClose) << row.bytes;
            const HttpResponse response = complete ? reader.take() : reader.finish();
            EXPECT_EQ(response.body, row.body) << row.bytes;
            EXPECT_EQ(response.reusable, row.reusable) << row.bytes;
        }
    }
}

TEST(WdaHttp, RefusesBrokenOrCutResponses)
{
    const char* broken[] = {"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n{}",
                            "HTTP/1.1 200 OK\r\nContent-Length: x\r\n\r\n",
                            "SMTP 220 hello\r\n\r\n",
                            "HTTP/1.1 200 OK\r\nno colon\r\n\r\n",
                            "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n",
                            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
                            "HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n",
                            "HTTP/1.1 200"};
    for (const char* bytes : broken) {
        EXPECT_THROW(
            {
                HttpResponseReader reader;
                if (!reader.feed(bytes))
                    reader.finish();
            },
            bridge::BridgeFailure)
            << bytes;
    }
    const std::string request = formatJsonRequest("POST", "/session", std::string("{}"));
    EXPECT_TRUE(request.starts_with("POST /session HTTP/1.1\r\n")) << request;
    EXPECT_NE(request.find("Content-Length: 2\r\n\r\n{}"), std::string::npos) << request;
}

} // namespace
