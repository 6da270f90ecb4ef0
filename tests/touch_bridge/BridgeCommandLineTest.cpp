// The program's command line as a process: every usage error ends with exit code 2, names what
// is wrong on standard error and writes nothing to standard output; the checks run in order.
#include "platform/process.h"
#include "support/ProcessReaper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

struct ProgramRun {
    int exitCode = -1;
    std::string output;
    std::string error;
};

std::string drain(platform::process::Process& child, bool errorStream)
{
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const long count = errorStream ? child.readError(buffer, sizeof buffer) : child.read(buffer, sizeof buffer);
        if (count <= 0)
            return bytes;
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
}

ProgramRun runBridge(const std::vector<std::string>& arguments)
{
    platform::process::LaunchOptions options;
    options.program = TAVRIN_TOUCH_BRIDGE_PATH;
    options.arguments = arguments;
    options.input = platform::process::Stream::Null;
    options.output = platform::process::Stream::Pipe;
    options.error = platform::process::Stream::Pipe;
    auto child = platform::process::spawn(options);
    const auto waited = child->wait(std::chrono::seconds(10));
    ProgramRun run;
    if (waited.outcome != platform::process::WaitResult::Outcome::Exited) {
        ADD_FAILURE() << "UsbTouchBridge did not exit within 10 s";
        tavrin::test::endChild(child.get());
        return run;
    }
    run.exitCode = waited.code;
    // The child has ended, so both pipes are at their end once drained.
    run.output = drain(*child, false);
    run.error = drain(*child, true);
    return run;
}

TEST(BridgeCommandLine, UsageErrorsExitTwoOnStandardErrorOnly)
{
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    const std::vector<Case> cases = {
        {{"--usb", "--wireless"}, "not allowed with argument --usb"},
        {{"--bogus"}, "unrecognized arguments: --bogus"},
        {{"--udid"}, "argument --udid: expected one argument"},
        {{"--rate-hz", "fast"}, "argument --rate-hz: invalid int value: 'fast'"},
        {{"--rate-hz", "1.5"}, "invalid int value"},
        {{"--airplay-peer", "10.0.0.2", "--usb", "--udid", "X"}, "--airplay-peer requires --wireless and --udid"},
        {{"--airplay-peer", "phone.local", "--wireless", "--udid", "X"}, "AirPlay peer must be a numeric IP address"},
        {{"--resolve-airplay-peer", "phone.local", "--check-setup"}, "AirPlay peer must be a numeric IP address"},
        {{"--observe-orientation", "--udid", "X", "--wireless"}, "--observe-orientation requires --usb and --udid"},
        {{"--observe-orientation"}, "--observe-orientation requires --usb and --udid"},
        {{"--check-setup"}, "--check-setup requires --udid"},
        {{"--check-setup", "--udid", "X", "--wireless", "--request-trust"}, "--request-trust requires --usb"},
        {{"--check-setup", "--udid", "X", "--wireless", "--projection-active"}, "--projection-active requires --usb"},
        {{"--check-setup", "--udid", "X", "--projection-active", "--request-trust"},
         "--projection-active cannot be combined with --request-trust"},
        {{"--request-trust"}, "--request-trust requires --check-setup"},
        {{"--projection-active"}, "--projection-active requires --check-setup"},
        {{"--enable-wifi-sync"}, "--enable-wifi-sync requires --udid"},
        {{"--check-runtime", "--projection-active"}, "--projection-active requires --check-setup"},
    };
    for (const Case& test : cases) {
        std::string joined;
        for (const std::string& word : test.arguments)
            joined += word + " ";
        SCOPED_TRACE(joined);
        const ProgramRun run = runBridge(test.arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.output, "");
        EXPECT_NE(run.error.find("usage: UsbTouchBridge"), std::string::npos) << run.error;
        EXPECT_NE(run.error.find(test.message), std::string::npos) << run.error;
    }
}

TEST(BridgeCommandLine, ValidCombinationsPassTheChecks)
{
    // These reach their mode; a mode that is not part of this build ends with its own failure,
    // never with a usage error.
    const std::vector<std::vector<std::string>> accepted = {
        {"--resolve-airplay-peer", "fe80::1", "--check-setup", "--observe-orientation"},
        {"--airplay-peer", "192.168.1.20", "--wireless", "--udid", "X", "--check-runtime"},
        {"--check-setup", "--udid", "X", "--request-trust"},
        {"--check-setup", "--udid", "X", "--wireless"},
        {"--rate-hz=90", "--check-runtime"},
    };
    for (const auto& arguments : accepted) {
        SCOPED_TRACE(arguments.front());
        const ProgramRun run = runBridge(arguments);
        EXPECT_NE(run.exitCode, 2) << run.error;
        EXPECT_EQ(run.error.find("usage:"), std::string::npos) << run.error;
    }
    const ProgramRun help = runBridge({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.output.find("仅连接物理 USB 设备（默认）"), std::string::npos);
    EXPECT_EQ(help.error, "");
}

} // namespace
