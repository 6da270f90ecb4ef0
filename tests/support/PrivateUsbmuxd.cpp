#include "support/PrivateUsbmuxd.h"

#include "platform/environment.h"
#include "support/ProcessReaper.h"

#include <chrono>
#include <filesystem>
#include <thread>

namespace tavrin::test {
namespace {

constexpr char InsideVariable[] = "TAVRIN_TEST_INSIDE_PRIVATE_USBMUXD";
constexpr char DaemonSocket[] = "/run/usbmuxd";

} // namespace

bool insidePrivateUsbmuxd()
{
    return platform::env::get(InsideVariable) == "1";
}

PrivateUsbmuxdRun rerunInsidePrivateUsbmuxd(const std::string& testFilter)
{
    PrivateUsbmuxdRun run;
    const auto usbmuxd = findProgram("/usr/sbin/usbmuxd");
    const auto unshare = findProgram("unshare");
    if (!usbmuxd || !unshare) {
        run.skipped = true;
        run.reason = "usbmuxd or unshare is not installed";
        return run;
    }
    const std::string script = std::string("mount -t tmpfs tmpfs /run || exit 90\n") + InsideVariable
        + "=1 exec \"$1\" --gtest_filter=\"$2\"\n";
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    run.result = runChildProgram({unshare->string(), "--mount", "--propagation", "private", "/bin/sh", "-c", script,
                                  "sh", self, testFilter});
    if (run.result.exitCode == 90 || run.result.output.find("unshare failed") != std::string::npos) {
        run.skipped = true;
        run.reason = "no private mount namespace here (needs root): " + run.result.output;
    }
    return run;
}

PrivateUsbmuxd::PrivateUsbmuxd(std::vector<std::string> arguments)
{
    platform::process::LaunchOptions options;
    options.program = "/usr/sbin/usbmuxd";
    options.arguments = std::move(arguments);
    options.output = platform::process::Stream::Null;
    options.error = platform::process::Stream::Null;
    daemon_ = platform::process::spawn(options);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(DaemonSocket) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ready_ = std::filesystem::exists(DaemonSocket);
}

PrivateUsbmuxd::~PrivateUsbmuxd()
{
    endChild(daemon_.get());
}

} // namespace tavrin::test
