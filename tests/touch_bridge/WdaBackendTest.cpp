// The WebDriverAgent backend against the simulated phone: the road to readiness (runner already
// up, or searched, checked and started), the input loop's gestures, text and buttons, the health
// check behind a slow gesture, and every failure with its code and message.
#include "WdaBed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

namespace {

using tavrin::test::WdaBed;
using tavrin::test::buttonFrame;
using tavrin::test::pasteFrame;
using tavrin::test::touchFrame;
using tavrin::test::wdaFailure;
using Json = nlohmann::json;

std::vector<std::string> paths(const WdaBed& bed)
{
    std::vector<std::string> result;
    for (const auto& request : bed.runner->snapshot())
        result.push_back(request.method + " " + request.path);
    return result;
}

std::vector<tavrin::sim::RecordedHttpRequest> requestsEndingWith(const WdaBed& bed, const std::string& suffix)
{
    std::vector<tavrin::sim::RecordedHttpRequest> result;
    for (const auto& request : bed.runner->snapshot())
        if (request.path.ends_with(suffix))
            result.push_back(request);
    return result;
}

bool wroteCode(const WdaBed& bed, const std::string& code)
{
    const auto events = bed.events();
    return std::any_of(events.begin(), events.end(), [&](const Json& e) { return e.value("code", "") == code; });
}

TEST(WdaBackend, ARunnerAlreadyAnsweringMeansNoSearchNoImageCheckAndNoStart)
{
    WdaBed bed;
    bed.applications = {};                        // a search would find no runner
    bed.phone.developerImage->mounted = false;    // an image check would fail
    const auto outcome = bed.run();
    EXPECT_EQ(wdaFailure(outcome), "");
    const auto events = bed.events();
    ASSERT_EQ(events.size(), 1U) << bed.bed.output.lines().size();
    EXPECT_EQ(bed.bed.output.lines().front(),
              R"({"event":"ready","protocol":2,"generation":1,"transport":"usb","backend":"wda","gateOpen":true,)"
              R"("udid":"00008101-000A1B2C3D4E5F60","capabilities":["tavrin.clipboard.rpc.v1"]})"
              "\n");
    EXPECT_TRUE(bed.startedBundles.empty());
    const auto sent = paths(bed);
    ASSERT_GE(sent.size(), 3U);
    EXPECT_EQ(sent[0], "GET /status");
    EXPECT_EQ(sent[1], "POST /session");
    EXPECT_EQ(bed.runner->snapshot()[1].body, R"({"capabilities":{"alwaysMatch":{}}})");
    EXPECT_EQ(sent.back(), "DELETE /session/5C0D7E1A-5E55-4B1D-9A11-000000000001");
}

TEST(WdaBackend, ARunnerThatIsDownIsFoundCheckedStartedAndAwaited)
{
    WdaBed bed;
    bed.runnerDown();
    bed.runner->sessionIdInValue = true;
    const auto outcome = bed.run();
    EXPECT_EQ(wdaFailure(outcome), "");
    const auto names = bed.bed.output.eventNames();
    ASSERT_EQ(names.size(), 2U);
    EXPECT_EQ(names[0], "status:wda_starting");
    EXPECT_EQ(bed.bed.output.lines()[0],
              R"({"event":"status","code":"wda_starting","message":"正在通过 USB 启动该手机的 WDA 测试服务…"})"
              "\n");
    EXPECT_EQ(names[1], "ready");
    EXPECT_EQ(bed.startedBundles, std::vector<std::string>{"com.example.WebDriverAgentRunner.xctrunner"});
    EXPECT_EQ(paths(bed).back(), "DELETE /session/5C0D7E1A-5E55-4B1D-9A11-000000000001");
}

TEST(WdaBackend, TheConfiguredRunnerIsTheOneStartedAmongSeveral)
{
    WdaBed bed;
    bed.runnerDown();
    bed.applications.push_back(tavrin::sim::runnerApplication("org.other.WebDriverAgentRunner"));
    bed.writeSettings(R"({"00008101000a1b2c3d4e5f60": "org.other.WebDriverAgentRunner"})");
    EXPECT_EQ(wdaFailure(bed.run()), "");
    EXPECT_EQ(bed.startedBundles, std::vector<std::string>{"org.other.WebDriverAgentRunner"});
}

TEST(WdaBackend, ADragOf300MovesIsOneActionsRequestOfAtMost129Moves)
{
    WdaBed bed;
    const std::int64_t start = tavrin::test::wallNowNs();
    std::uint64_t seq = 1;
    bed.feed(touchFrame(seq++, "down", 0.1, 0.1, start));
    for (int i = 1; i <= 300; ++i)
        bed.feed(touchFrame(seq++, "move", 0.1 + i * 0.002, 0.5, start + i * 4000000));
    bed.feed(touchFrame(seq++, "up", 1.0, 0.5, start + 301 * 4000000));
    EXPECT_EQ(wdaFailure(bed.run()), "");
    const auto actions = requestsEndingWith(bed, "/actions");
    ASSERT_EQ(actions.size(), 1U);
    const Json body = Json::parse(actions[0].body);
    const Json& list = body["actions"][0]["actions"];
    const auto moves = std::count_if(list.begin(), list.end(), [](const Json& a) { return a["type"] == "pointerMove"; });
    EXPECT_LE(moves, 129);
    EXPECT_GE(moves, 64);
    EXPECT_EQ(list.front()["x"], 39);
    EXPECT_EQ(list[list.size() - 2]["x"], 389) << "x 1.0 on the width of 390";
    EXPECT_EQ(requestsEndingWith(bed, "/window/size").size(), 1U);
}

TEST(WdaBackend, PointsCloseTogetherLastOneMillisecond)
{
    WdaBed bed;
    const std::int64_t start = tavrin::test::wallNowNs();
    bed.feed(touchFrame(1, "down", 0.5, 0.5, start));
    bed.feed(touchFrame(2, "up", 0.5, 0.5, start + 400000));
    EXPECT_EQ(wdaFailure(bed.run()), "");
    const auto actions = requestsEndingWith(bed, "/actions");
    ASSERT_EQ(actions.size(), 1U);
    EXPECT_EQ(Json::parse(actions[0].body)["actions"][0]["actions"][2]["duration"], 1);
}

TEST(WdaBackend, AStaleLiftIsDroppedWithAWarningAndTheNextDownStartsAfresh)
{
    WdaBed bed;
    const std::int64_t now = tavrin::test::wallNowNs();
    const std::int64_t old = now - 5000000000LL;
    bed.feed(touchFrame(1, "down", 0.2, 0.2, old));
    bed.feed(touchFrame(2, "up", 0.2, 0.2, old));
    bed.feed(touchFrame(3, "move", 0.3, 0.3, now)); // no gesture in progress: nothing
    bed.feed(touchFrame(4, "down", 0.4, 0.4, now));
    bed.feed(touchFrame(5, "up", 0.5, 0.5, now + 1000000));
    EXPECT_EQ(wdaFailure(bed.run()), "");
    EXPECT_TRUE(wroteCode(bed, "wda_input_stale"));
    EXPECT_EQ(bed.bed.output.lines()[1], R"({"event":"warning","code":"wda_input_stale","message":"已丢弃积压的 WDA 手势。"})"
                                              "\n");
    const auto actions = requestsEndingWith(bed, "/actions");
    ASSERT_EQ(actions.size(), 1U);
    const Json body = Json::parse(actions[0].body);
    const Json& list = body["actions"][0]["actions"];
    ASSERT_EQ(list.size(), 4U);
    EXPECT_EQ(list[0]["x"], 156);
}

TEST(WdaBackend, FramesOfAnotherGenerationOrAnOldSeqAreSkippedQuietly)
{
    WdaBed bed;
    Json noGeneration = buttonFrame(1, 12, 64, "down");
    noGeneration.erase("generation");
    Json secondGeneration = buttonFrame(2, 12, 64, "down");
    secondGeneration["generation"] = 2;
    Json booleanSeq = buttonFrame(3, 12, 64, "down");
    booleanSeq["seq"] = true;
    bed.feed(noGeneration);
    bed.feed(secondGeneration);
    bed.feed(booleanSeq);
    bed.feed(buttonFrame(10, 12, 233, "down"));
    bed.feed(buttonFrame(10, 12, 234, "down")); // repeats
    bed.feed(buttonFrame(9, 12, 48, "down"));   // goes back
    bed.feed(buttonFrame(11, 12, 64, "up"));    // a lift sends nothing
    bed.feed(buttonFrame(12, 12, 64, "canceled"));
    bed.feed(buttonFrame(13, 12, 64, "down"));
    EXPECT_EQ(wdaFailure(bed.run()), "");
    const auto presses = requestsEndingWith(bed, "/wda/pressButton");
    ASSERT_EQ(presses.size(), 2U);
    EXPECT_EQ(presses[0].body, R"({"name":"volumeUp"})");
    EXPECT_EQ(presses[1].body, R"({"name":"home"})");
}

TEST(WdaBackend, TextIsTypedAsCodePointsAndAnswered)
{
    WdaBed bed;
    bed.feed(pasteFrame(1, "a中😀", "req1"));
    EXPECT_EQ(wdaFailure(bed.run()), "");
    const auto keys = requestsEndingWith(bed, "/wda/keys");
    ASSERT_EQ(keys.size(), 1U);
    EXPECT_EQ(Json::parse(keys[0].body), Json::parse(R"({"value":["a","中","😀"]})"));
    EXPECT_EQ(bed.bed.output.lines().back(),
              R"({"event":"clipboard_result","requestId":"req1","generation":1,"success":true})"
              "\n");
}

TEST(WdaBackend, ASlowGestureDelaysTheHealthCheckWithoutFailingIt)
{
    WdaBed bed;
    bed.runner->gestureDelay = std::chrono::milliseconds(700); // the health check's limit is 100 ms
    const std::int64_t now = tavrin::test::wallNowNs();
    bed.feed(touchFrame(1, "down", 0.5, 0.5, now));
    bed.feed(touchFrame(2, "up", 0.5, 0.6, now + 50000000));
    // Input stays open until two health checks came after the gesture.
    std::thread closer([&] {
        const bool seen = bed.runner->waitForRequests("/actions", 1, std::chrono::seconds(10))
            && bed.runner->waitForRequests("/status", 4, std::chrono::seconds(10));
        EXPECT_TRUE(seen) << "the gesture and three health checks within 10 s";
        bed.bed.input->finish();
    });
    const auto outcome = bed.run(false);
    closer.join();
    EXPECT_EQ(wdaFailure(outcome), "");
}

struct FailureRow {
    const char* name;
    std::function<void(WdaBed&)> setup;
    std::string expected;
    bool keepInputOpen = false;
    std::string udid = tavrin::test::kBedUdid;
};

TEST(WdaBackend, EveryFailureEndsTheBackendWithItsCodeAndMessage)
{
    const auto down = [](WdaBed& bed) { bed.runnerDown(); };
    const std::int64_t now = tavrin::test::wallNowNs();
    const std::vector<FailureRow> rows = {
        {"identity", {}, "device_identity_mismatch: WDA USB 目标设备身份不匹配。", false, "00008101-000A1B2C3D4E5F61"},
        {"empty identity", {}, "device_identity_mismatch: WDA USB 目标设备身份不匹配。", false, " - "},
        {"settings", [&](WdaBed& b) { down(b); b.writeSettings("{"); },
         "wda_config_invalid: WDA 设备配置无效，请检查 tools/wda_devices.json。"},
        {"command", [](WdaBed& b) { b.runner->errorOnPath = "/window/size";
             b.feed(touchFrame(1, "down", 0.5, 0.5)); b.feed(touchFrame(2, "up", 0.5, 0.5)); },
         "wda_command_failed: WDA 拒绝了控制命令，请重试控制。"},
        {"configured missing", [&](WdaBed& b) { down(b); b.writeSettings(R"({"00008101-000A1B2C3D4E5F60":"com.x.y"})"); },
         "wda_not_installed: 该手机未安装配置指定的已签名 WDA；请先安装再重试控制。"},
        {"missing", [&](WdaBed& b) { down(b); b.applications = {tavrin::sim::plainApplication()}; },
         "wda_not_installed: 该手机未安装已签名的 iOS 16 WDA。USB 投屏继续，安装后可重试控制。"},
        {"ambiguous", [&](WdaBed& b) { down(b); b.applications.push_back(tavrin::sim::runnerApplication("b.WebDriverAgentRunner")); },
         "wda_runner_ambiguous: 检测到多个 WDA，请在 tools/wda_devices.json 为该手机指定 runner Bundle ID。"},
        {"runner search times out", [&](WdaBed& b) { down(b); b.installationProxySilent = true; },
         "wda_connection_failed: WDA USB 会话失败；请检查手机连接、WDA 服务及设备授权后重试。"},
        {"developer mode", [](WdaBed& b) { b.phone.developerMode = false; },
         "developer_mode_required: 请在手机上开启开发者模式，重启并确认后重试 USB 控制。"},
        {"developer image", [&](WdaBed& b) { down(b); b.phone.developerImage->mounted = false; },
         "wda_developer_image_required: WDA 已安装，但缺少 iOS 16 Developer 镜像。请挂载匹配镜像后重试。"},
        {"runner exits before readiness", [&](WdaBed& b) { down(b); b.runnerAnswersAfterStart = false; },
         "wda_launch_failed: WDA 启动失败；请检查签名、设备授权及 iOS 16 版本兼容性。"},
        {"runner never answers", [&](WdaBed& b) { down(b); b.runner->silent = true; },
         "wda_launch_failed: WDA 启动失败；请检查签名、设备授权及 iOS 16 版本兼容性。"},
        {"XCTest start unavailable", [&](WdaBed& b) { down(b); b.environment->xctest = bridge::wda::unavailableXcTestStarter(); },
         "wda_launch_failed: WDA 启动失败；请检查签名、设备授权及 iOS 16 版本兼容性。"},
        {"session id with a slash", [](WdaBed& b) { b.runner->sessionId = "a/b"; }, "wda_session_failed: WDA 未返回有效控制会话。"},
        {"session id with a line break", [](WdaBed& b) { b.runner->sessionId = "a\r\nX-Injected: 1"; },
         "wda_session_failed: WDA 未返回有效控制会话。"},
        {"empty session id", [](WdaBed& b) { b.runner->sessionId = ""; }, "wda_session_failed: WDA 未返回有效控制会话。"},
        {"runner stops", [&](WdaBed& b) { down(b); b.runnerRunsFor = std::chrono::milliseconds(400); },
         "wda_runner_stopped: 该手机的 WDA 测试进程已退出，请重试控制。", true},
        {"refused frame", [](WdaBed& b) { Json f = touchFrame(1, "down", 0.5, 0.5); f["points"][0]["action"] = "hover"; b.feed(f); },
         "wda_connection_failed: WDA USB 会话失败；请检查手机连接、WDA 服务及设备授权后重试。"},
        {"two fingers", [](WdaBed& b) { Json f = touchFrame(1, "down", 0.5, 0.5);
             f["points"].push_back({{"pointerId", 1}, {"action", "down"}, {"normalizedX", 0.1}, {"normalizedY", 0.1}}); b.feed(f); },
         "wda_multitouch_unsupported: 当前 WDA 适配仅支持单指手势。"},
        {"second finger alone", [](WdaBed& b) { Json f = touchFrame(1, "down", 0.5, 0.5); f["points"][0]["pointerId"] = 1; b.feed(f); },
         "wda_multitouch_unsupported: 当前 WDA 适配仅支持单指手势。"},
        {"text request id", [](WdaBed& b) { b.feed(pasteFrame(1, "x", "bad id")); }, "bad_frame: 无效的 WDA 文本输入。"},
        {"empty text", [](WdaBed& b) { b.feed(pasteFrame(1, "", "r1")); }, "bad_frame: 无效的 WDA 文本输入。"},
        {"text schema", [](WdaBed& b) { Json f = pasteFrame(1, "x", "r1"); f["schema"] = "tavrin.touch.v2"; b.feed(f); },
         "bad_frame: 无效的 WDA 文本输入。"},
        {"button", [](WdaBed& b) { b.feed(buttonFrame(1, 12, 65, "down")); }, "bad_frame: 不支持的 WDA 设备按键。"},
        {"button page", [](WdaBed& b) { b.feed(buttonFrame(1, 7, 64, "down")); }, "bad_frame: 不支持的 WDA 设备按键。"},
        {"keyboard", [](WdaBed& b) { b.feed({{"schema", "tavrin.touch.v2"}, {"kind", "keyboard_batch"}, {"generation", 1},
                                           {"seq", 1}, {"usages", {4}}}); },
         "bad_frame: 不支持的 WDA 输入类型。"},
        {"clipboard read", [](WdaBed& b) { b.feed({{"schema", "tavrin.clipboard.rpc.v1"}, {"kind", "clipboard_get"},
                                                 {"generation", 1}, {"seq", 1}, {"requestId", "r1"}}); },
         "bad_frame: 不支持的 WDA 输入类型。"},
        {"gesture too long", [now](WdaBed& b) { b.feed(touchFrame(1, "down", 0.5, 0.5, now));
             b.feed(touchFrame(2, "move", 0.5, 0.6, now + 10001000000LL)); },
         "wda_gesture_too_long: WDA 手势超过 10 秒，已丢弃。"},
        {"screen size", [](WdaBed& b) { b.runner->windowSize = {{"width", 0}, {"height", 844}};
             b.feed(touchFrame(1, "down", 0.5, 0.5)); b.feed(touchFrame(2, "up", 0.5, 0.5)); },
         "wda_screen_size_invalid: WDA 返回的屏幕尺寸无效。"},
    };
    for (const FailureRow& row : rows) {
        WdaBed bed;
        if (row.setup)
            row.setup(bed);
        const auto outcome = bed.run(!row.keepInputOpen, row.udid);
        EXPECT_EQ(wdaFailure(outcome), row.expected) << row.name;
    }
}

TEST(WdaBackend, AFailedTextRequestIsAnsweredBeforeTheBackendEnds)
{
    WdaBed bed;
    bed.runner->errorOnPath = "/wda/keys";
    bed.feed(pasteFrame(1, "hello", "r2"));
    EXPECT_EQ(wdaFailure(bed.run()), "wda_command_failed: WDA 拒绝了控制命令，请重试控制。");
    EXPECT_EQ(bed.bed.output.lines().back(),
              R"({"event":"clipboard_result","requestId":"r2","generation":1,"success":false,"code":"WDA_TEXT_FAILED"})"
              "\n");
}

TEST(WdaBackend, ACoordinateOutsideTheScreenIsABadFrame)
{
    WdaBed bed;
    bed.bed.usbmuxd.addPhone(bed.phone);
    std::string failure;
    const auto outcome = bed.bed.run([&](bridge::BridgeChannel& channel) -> asio::awaitable<void> {
        auto lockdown = co_await bridge::create_using_usbmux(std::string(tavrin::test::kBedUdid), "USB", true,
                                                             std::chrono::seconds(5));
        bridge::wda::WdaUsbBackend backend(channel, *lockdown, tavrin::test::kBedUdid, bridge::decodeTouchBatch,
                                           bridge::decodeButtonEvent, bed.environment);
        for (const double x : {-0.1, 1.5, std::nan("")}) {
            try {
                co_await backend.touch({0, bridge::TouchAction::Down, x, 0.5}, std::nullopt);
            } catch (const bridge::wda::WdaUsbError& error) {
                failure += error.code() + ": " + error.what() + ";";
            }
        }
        co_await lockdown->close();
    });
    tavrin::test::expectNoFailure(outcome);
    EXPECT_EQ(failure, "bad_frame: 无效触控坐标。;bad_frame: 无效触控坐标。;bad_frame: 无效触控坐标。;");
}

} // namespace
