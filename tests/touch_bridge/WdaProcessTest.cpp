// The program with TAVRIN_USB_CONTROL_BACKEND "WDA" against the simulated phone whose runner
// already answers: the exact ready line, a drag replayed as one actions request, the home button
// pressed once, and a keyboard frame ending the session with bad_frame; and against a phone whose
// runner must first be started through XCTest.
#include "WdaBed.h"

#include "platform/environment.h"
#include "platform/process.h"
#include "support/ProcessReaper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

using Json = nlohmann::json;

// The child's standard output, read on a thread of its own until the child closes it.
class OutputCollector {
public:
    // The thread keeps references to the collector and to the child, so the child has to outlive
    // the collector.
    explicit OutputCollector(platform::process::Process& child)
        : reader_([this, &child] {
              char buffer[4096];
              // A count of zero or below ends the loop, so a closed pipe and a failed read are
              // treated alike.
              for (long count = 0; (count = child.read(buffer, sizeof buffer)) > 0;) {
                  // The lock is taken after the blocking read, so text() does not have to wait
                  // while the child is silent.
                  std::lock_guard guard(lock_);
                  text_.append(buffer, static_cast<std::size_t>(count));
              }
          })
    {
    }
    // The join returns once the read loop has ended, so the child's output must be closed by then.
    // This is why both tests call endChild while the collector is still in scope.
    ~OutputCollector() { reader_.join(); }

    std::string text() const
    {
        std::lock_guard guard(lock_);
        return text_;
    }
    bool waitFor(const std::string& piece, std::chrono::milliseconds limit) const
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            // The search covers everything collected since the start, so a piece that arrived
            // before the call, or was split over two reads, is still found.
            if (text().find(piece) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

private:
    mutable std::mutex lock_;
    std::string text_;
    // Declared last so that the lock and the text are already constructed when the thread starts
    // using them.
    std::thread reader_;
};

// The trailing newline makes the match cover the end of the line, so an extra field would fail it.
// The udid written here has to equal kBedUdid, which spawnBridge passes to the program.
const std::string kReadyLine =
    R"({"event":"ready","protocol":2,"generation":1,"transport":"usb","backend":"wda","gateOpen":true,)"
    R"("udid":"00008101-000A1B2C3D4E5F60","capabilities":["tavrin.clipboard.rpc.v1"]})"
    "\n";

// The bridge for the bed's phone on its USB road, with the WebDriverAgent backend chosen.
std::unique_ptr<platform::process::Process> spawnBridge()
{
    platform::process::LaunchOptions options;
    // The child inherits this process's environment with the backend choice appended.
    auto environment = platform::env::snapshot();
    environment.emplace_back("TAVRIN_USB_CONTROL_BACKEND", "WDA");
    options.environment = std::move(environment);
    options.program = TAVRIN_TOUCH_BRIDGE_PATH;
    options.arguments = {"--usb", "--udid", tavrin::test::kBedUdid};
    options.input = platform::process::Stream::Pipe;
    options.output = platform::process::Stream::Pipe;
    options.error = platform::process::Stream::Null;
    return platform::process::spawn(options);
}

TEST(WdaProcess, TheWdaBackendServesTheSessionOfTheProgram)
{
    // The bed supplies the phone and usbmuxd here, but its run() is not used, so the services are
    // added by hand before the phone is published. The shortened limits belong to the bed's own
    // environment object and do not reach the child process.
    tavrin::test::WdaBed bed;
    tavrin::sim::addWdaRunner(bed.phone, bed.runner);
    // The application list is empty, so the session has to come from the runner that already
    // answers, not from one looked up and started.
    tavrin::sim::addInstallationProxy(bed.phone, {});
    bed.bed.usbmuxd.addPhone(bed.phone);

    auto child = spawnBridge();
    std::string output;
    {
        OutputCollector collector(*child);
        const bool sawReady = collector.waitFor(kReadyLine, std::chrono::seconds(20));
        EXPECT_TRUE(sawReady) << "the exact ready line within 20 s: " << collector.text();
        // Without the ready line nothing is sent, which also saves the second wait of 20 s.
        if (sawReady) {
            std::string frames;
            // All frames are written at once, so the drag's length comes from their stamps: down
            // at 0 ms, a move each millisecond, up at 301 ms. Move 150, for example, has x 0.5 and
            // the stamp start + 150 ms.
            const std::int64_t start = tavrin::test::wallNowNs();
            std::uint64_t seq = 1;
            frames += bridge::encodeFrame(tavrin::test::touchFrame(seq++, "down", 0.0, 0.0, start));
            for (int i = 1; i <= 300; ++i)
                frames += bridge::encodeFrame(tavrin::test::touchFrame(seq++, "move", i / 300.0, 0.5, start + i * 1000000LL));
            frames += bridge::encodeFrame(tavrin::test::touchFrame(seq++, "up", 1.0, 1.0, start + 301 * 1000000LL));
            frames += bridge::encodeFrame(tavrin::test::buttonFrame(seq++, 12, 64, "down"));
            frames += bridge::encodeFrame(tavrin::test::buttonFrame(seq++, 12, 64, "up"));
            // This frame comes last because it ends the session; the drag and the button before it
            // must already have been served.
            frames += bridge::encodeFrame({{"schema", "tavrin.touch.v2"}, {"kind", "keyboard_batch"}, {"generation", 1},
                                           {"seq", seq++}, {"usages", {4}}});
            EXPECT_EQ(child->write(frames.data(), frames.size()), static_cast<long>(frames.size()));
            EXPECT_TRUE(collector.waitFor("\"code\":\"terminated\"", std::chrono::seconds(20)))
                << "the session's end within 20 s: " << collector.text();
        }
        // The child is ended while the collector still reads its output, so the join at the end of
        // the scope can finish.
        const auto ending = tavrin::test::endChild(child.get());
        EXPECT_EQ(ending.how, tavrin::test::Ending::How::EndedWhenAsked) << tavrin::test::describe(ending);
        output = collector.text();
    }
    EXPECT_EQ(output.find("wda_starting"), std::string::npos) << output;
    bool sawError = false;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        // A line that is not JSON throws here and fails the test, so the output is also checked to
        // be one event per line.
        const Json event = Json::parse(line);
        if (event["event"] == "error") {
            sawError = true;
            EXPECT_EQ(event["code"], "bad_frame") << line;
            EXPECT_EQ(event["message"], "不支持的 WDA 输入类型。") << line;
        }
    }
    // Without this flag, output with no error event at all would pass the loop above.
    EXPECT_TRUE(sawError) << output;
    std::vector<tavrin::sim::RecordedHttpRequest> actions;
    std::vector<tavrin::sim::RecordedHttpRequest> presses;
    for (const auto& request : bed.runner->snapshot()) {
        if (request.path.ends_with("/actions"))
            actions.push_back(request);
        if (request.path.ends_with("/wda/pressButton"))
            presses.push_back(request);
    }
    ASSERT_EQ(actions.size(), 1U);
    const Json body = Json::parse(actions[0].body);
    const Json& list = body["actions"][0]["actions"];
    // The 300 move frames have to be thinned to at most 129 pointerMove entries.
    EXPECT_LE(std::count_if(list.begin(), list.end(), [](const Json& a) { return a["type"] == "pointerMove"; }), 129);
    // The entry before the last must hold the drag's final position, where the normalized x of 1.0
    // becomes 389, so thinning may not drop the end of the drag.
    EXPECT_EQ(list[list.size() - 2]["x"], 389);
    ASSERT_EQ(presses.size(), 1U);
    EXPECT_EQ(presses[0].body, R"({"name":"home"})");
    EXPECT_TRUE(bed.runner->snapshot().back().method == "DELETE") << "the session is closed at the end";
}

// No runner answers: the program starts it through testmanagerd and process control, and says
// "wda_starting" before the exact ready line; a refused launch ends the session instead.
TEST(WdaProcess, TheProgramStartsTheRunnerThroughXcTest)
{
    struct Row {
        tavrin::sim::SimXcTestState::Launch launch;
        std::string awaited;
    };
    // The refused row's text stops after the message, so fields that follow it in the event do not
    // matter; the ready row demands the complete line.
    const std::vector<Row> rows = {
        {tavrin::sim::SimXcTestState::Launch::Ready, kReadyLine},
        {tavrin::sim::SimXcTestState::Launch::Refused,
         R"({"event":"error","code":"wda_launch_failed","message":"WDA 启动失败；请检查签名、设备授权及 iOS 16 版本兼容性。")"},
    };
    for (const Row& row : rows) {
        tavrin::test::WdaBed bed;
        // This creates the bed's xctest state, which addXcTestServices needs below. The XCTest
        // starter it also sets has no effect on the child, which is a separate process.
        bed.startThroughXcTest(row.launch);
        tavrin::sim::addWdaRunner(bed.phone, bed.runner);
        tavrin::sim::addInstallationProxy(bed.phone, bed.applications);
        tavrin::sim::addXcTestServices(bed.phone, bed.xctest, bed.runner);
        bed.bed.usbmuxd.addPhone(bed.phone);
        // Pairing needs the phone already published and has to be done before the child starts,
        // since the child opens its lockdown session with the stored record.
        ASSERT_FALSE(bed.pairOnce().failure) << "the phone paired before the program starts";
        auto child = spawnBridge();
        std::string output;
        {
            OutputCollector collector(*child);
            EXPECT_TRUE(collector.waitFor(row.awaited, std::chrono::seconds(30)))
                << "the line " << row.awaited << " within 30 s: " << collector.text();
            const auto ending = tavrin::test::endChild(child.get());
            EXPECT_EQ(ending.how, tavrin::test::Ending::How::EndedWhenAsked) << tavrin::test::describe(ending);
            output = collector.text();
        }
        const std::string starting = R"({"event":"status","code":"wda_starting")";
        // A missing status line makes find return npos, the largest value, so the comparison
        // fails. A missing awaited line would pass here, but the waitFor above reports it.
        EXPECT_LT(output.find(starting), output.find(row.awaited)) << output;
        EXPECT_EQ(bed.xctest->faultSoFar(), "");
    }
}

} // namespace
