/*
 * Runs the USB configuration tool as a child process and turns its exit code into results,
 * exceptions and log lines. run launches it with a mode word and the target's serial,
 * configuration and topology, and returns the raw code; runChecked and reconnectUsbPort interpret
 * that code. When a reconnect reports that administrator rights are needed, runElevated launches
 * the tool again with elevation. Both launches share locate and waitWithin, but a child that
 * overruns is killed in the normal run and detached in the elevated one. The free functions at the
 * end forward to one shared helper with default settings.
 */
#include "transport/UsbConfigurationHelper.h"

#include "log/DiagnosticLog.h"
#include "log/LogFingerprint.h"
#include "platform/paths.h"
#include "transport/HelperCommandLine.h"

#include <fmt/format.h>

#include <stdexcept>
#include <system_error>

namespace transport {
namespace {

namespace fs = std::filesystem;
using platform::process::WaitResult;
using Outcome = WaitResult::Outcome;

// Upper bound of one real wait, so the injected clock is read again at least about every 20 ms
// while the child runs.
constexpr std::chrono::milliseconds WaitSlice{20};
constexpr std::uint32_t SignalExitBase = 128;
// The numbers of the tool's table that the callers compare against.
constexpr std::uint32_t ExitSeen = 0;
// The one code that runChecked reports as false instead of throwing.
constexpr std::uint32_t ExitRequestFailed = 10;
constexpr std::uint32_t ExitNothingToDo = 20;
constexpr std::uint32_t ExitNotStable = 32;
constexpr std::uint32_t ExitNoRemoval = 33;
constexpr std::uint32_t ExitSerialUnreadable = 34;
// 44 can come from the tool's normal run or from a failed elevation; 45 to 47 are set by
// runElevated when there is no exit code to pass on.
constexpr std::int32_t ExitNeedsAdministrator = 44;
constexpr std::int32_t ExitNoProcess = 45;
constexpr std::int32_t ExitElevatedTimeout = 46;
constexpr std::int32_t ExitElevationDeclined = 47;
// The system's error numbers the elevated run reports.
constexpr int ErrorCancelled = 1223;
constexpr int ErrorAccessDenied = 5;

// Used for the log line alone; any mode other than the three listed is logged as "verify", while
// the child still receives the original word.
std::string operationWord(std::u16string_view mode)
{
    if (mode == u"activate" || mode == u"restore" || mode == u"reconnect")
        return narrowArgument(mode);
    return "verify";
}

// A child ended by signal 9 gives 128 + 9 = 137. Callers must handle TimedOut and Failed first,
// since their code is not an exit code.
std::uint32_t exitCodeOf(const WaitResult& result)
{
    return result.outcome == Outcome::Signaled ? SignalExitBase + static_cast<std::uint32_t>(result.code)
                                               : static_cast<std::uint32_t>(result.code);
}

// Turns a quoted command line back into separate arguments. withProgram says that the first item
// is the program path, which is left out because LaunchOptions carries it on its own.
std::vector<std::string> argumentsOf(const std::u16string& commandLine, bool withProgram)
{
    const auto split = platform::process::splitCommandLine<char16_t>(commandLine);
    std::vector<std::string> arguments;
    for (std::size_t i = withProgram ? 1 : 0; i < split.size(); ++i)
        arguments.push_back(narrowArgument(split[i]));
    return arguments;
}

std::u16string decimal(std::uint64_t value)
{
    return asciiToWide(std::to_string(value));
}

} // namespace

UsbConfigurationHelper::UsbConfigurationHelper(UsbConfigurationHelperSettings settings) : settings_(std::move(settings))
{
}

// The elevated flag changes only the wording of the errors, not where the program is looked for.
fs::path UsbConfigurationHelper::locate(bool elevated) const
{
    fs::path directory = settings_.programDirectory;
    if (directory.empty()) {
        const fs::path executable = platform::paths::executablePath();
        if (executable.empty()) {
            if (elevated)
                throw std::runtime_error("locate USB reconnect helper failed");
            throw std::runtime_error(fmt::format("locate USB configuration helper: win32_error={}", ENOENT));
        }
        directory = executable.parent_path();
    }
    const fs::path program = directory / UsbConfigurationSwitchProgram;
    std::error_code error;
    const fs::file_status status = fs::status(program, error);
    // A missing file is not a failed status query; it falls through to the "missing" error below,
    // as does a directory with the program's name.
    if (error && status.type() != fs::file_type::not_found)
        throw fs::filesystem_error("status", program, error);
    if (status.type() != fs::file_type::regular)
        throw std::runtime_error(elevated ? "USB reconnect helper is missing" : "USB configuration helper is missing");
    return program;
}

std::chrono::milliseconds UsbConfigurationHelper::since(platform::Clock::MonotonicTime start) const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(settings_.clock->monotonicNow() - start);
}

// The limit runs on the injected clock; the child is polled in short slices of real time.
WaitResult UsbConfigurationHelper::waitWithin(platform::process::Process& process, std::chrono::milliseconds limit)
{
    // The deadline is fixed once, so the slices add up to the limit instead of restarting it.
    const auto deadline = settings_.clock->monotonicNow() + limit;
    for (;;) {
        const auto remaining =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - settings_.clock->monotonicNow());
        if (remaining <= std::chrono::milliseconds::zero())
            return {Outcome::TimedOut, 0};
        // The last slice is cut to what remains: with 7 ms left it waits 7 ms, not 20. A TimedOut
        // from here ends just the slice, and the loop goes on.
        const WaitResult result = process.wait(std::min(remaining, WaitSlice));
        if (result.outcome != Outcome::TimedOut)
            return result;
    }
}

std::uint32_t UsbConfigurationHelper::run(const UsbCaptureTarget& target, std::u16string_view mode)
{
    // Configuration 0 stands for "no such interface", so there would be nothing to switch to or
    // check against. Both checks come before any process is started.
    if (target.serial.empty() || target.quickTimeConfiguration == 0)
        throw std::runtime_error("USB configuration switch requires an exact serial and expected QuickTime configuration");
    const fs::path program = locate(false);
    const std::u16string serial = asciiToWide(target.serial);
    // The serial was not empty above, so an empty result here means that the conversion refused
    // it.
    if (serial.empty())
        throw std::runtime_error("USB configuration helper rejected a non-ASCII serial");
    const std::u16string topology = asciiToWide(target.topology);
    // The order is mode, serial, configuration, topology; runElevated builds the same order and
    // adds a deadline.
    const std::u16string commandLine = quoteCommandLineArgument(program.u16string()) + u" " + std::u16string(mode)
        + u" " + quoteCommandLineArgument(serial) + u" " + decimal(target.quickTimeConfiguration) + u" "
        + quoteCommandLineArgument(topology);

    // Taken before the launch, so elapsed_ms includes the time to start the child.
    const auto start = settings_.clock->monotonicNow();
    platform::process::LaunchOptions options;
    options.program = program;
    options.arguments = argumentsOf(commandLine, true);
    options.workingDirectory = program.parent_path();
    options.input = options.output = options.error = platform::process::Stream::Null;
    std::unique_ptr<platform::process::Process> child;
    try {
        child = platform::process::spawn(options);
    } catch (const std::system_error& error) {
        throw std::runtime_error(fmt::format("start USB configuration helper: win32_error={}", error.code().value()));
    }

    const WaitResult result = waitWithin(*child, RunLimit);
    // Neither outcome carries an exit code, so both end in an exception. The child is killed
    // first, and the second wait is bounded by KillGrace so that a child slow to die cannot block
    // the caller for long.
    if (result.outcome == Outcome::TimedOut || result.outcome == Outcome::Failed) {
        child->kill();
        child->wait(KillGrace);
        if (result.outcome == Outcome::TimedOut)
            throw std::runtime_error("USB configuration helper timed out");
        throw std::runtime_error(fmt::format("wait for USB configuration helper: win32_error={}", result.code));
    }
    const std::uint32_t exitCode = exitCodeOf(result);
    // Reached only by runs that ended by themselves or by a signal; launch and wait failures have
    // already thrown. The serial is logged as a fingerprint, not as plain text.
    diagnostics::log(fmt::format(
        "usb_configuration_helper operation={} exit_code={} elapsed_ms={} device_fp={} topology={} "
        "expected_qt_config={} wait_result={}",
        operationWord(mode), exitCode, since(start).count(), anonymizeForLog(target.serial),
        target.topology, target.quickTimeConfiguration, 0));
    return exitCode;
}

// True covers both a transition that was seen and a device that needed none. False means the
// request itself failed, and every other code throws, so callers need to handle three ways out.
bool UsbConfigurationHelper::runChecked(const UsbCaptureTarget& target, bool activate)
{
    const std::uint32_t exitCode = run(target, activate ? u"activate" : u"restore");
    const char* transition = activate ? "QuickTime activation" : "normal-configuration restore";
    switch (exitCode) {
    case ExitSeen:
    case ExitNothingToDo:
        return true;
    case ExitRequestFailed:
        return false;
    case ExitNotStable:
        throw std::runtime_error(fmt::format(
            "USB configuration helper observed {} removal but the exact interface did not return before timeout",
            transition));
    case ExitNoRemoval:
        throw std::runtime_error(fmt::format(
            "USB configuration helper sent the {} request but observed no exact interface transition", transition));
    case ExitSerialUnreadable:
        throw std::runtime_error("USB configuration helper could not read the selected phone's serial; no "
                                 "configuration request was sent");
    // Also takes codes outside the table, such as 137 for a child killed by signal 9.
    default:
        throw std::runtime_error(fmt::format("USB configuration helper failed: operation={} exit_code={}",
                                             activate ? "activate" : "restore", exitCode));
    }
}

// Blocks for up to two waits of RunLimit, about 36 s plus launch time, when the elevated retry is
// needed. Exceptions from run pass through to the caller.
bool UsbConfigurationHelper::reconnectUsbPort(const UsbCaptureTarget& target)
{
    // 64 bits hold both the unsigned code of run and the signed code of runElevated without
    // changing either value.
    std::int64_t result = run(target, u"reconnect");
    // Tried once: if the elevated run answers 44 as well, that is the final result.
    if (result == ExitNeedsAdministrator)
        result = runElevated(target);
    // Stricter than runChecked: code 20, nothing to do, is not accepted here.
    const bool accepted = result == 0;
    diagnostics::log(fmt::format("usb_reconnect result={} accepted={}", result, accepted ? "true" : "false"));
    return accepted;
}

std::int32_t UsbConfigurationHelper::runElevated(const UsbCaptureTarget& target)
{
    const fs::path program = locate(true);
    // An absolute time on the boot clock, not a duration: at 500000 ms the tool is given 560000.
    // Time spent on the consent prompt therefore uses up the allowance instead of extending it.
    const std::int64_t deadline = platform::bootTimeMilliseconds() + ElevatedDeadlineMs;
    const std::u16string parameters = u"reconnect " + quoteCommandLineArgument(asciiToWide(target.serial)) + u" "
        + decimal(target.quickTimeConfiguration) + u" " + quoteCommandLineArgument(asciiToWide(target.topology))
        + u" " + decimal(static_cast<std::uint64_t>(deadline));
    diagnostics::log("usb_reconnect action=administrator_consent_required");

    // Keeps a user's refusal apart from other failures: error 1223 gives 47, while any other, such
    // as 5, gives 44. Each case is logged as a warning with its system error.
    const auto elevationFailed = [](int error) {
        diagnostics::logWithLevel(diagnostics::Warn, "usb_reconnect",
                                  fmt::format("usb_reconnect action=elevation_failed win32_error={}", error));
        return error == ErrorCancelled ? ExitElevationDeclined : ExitNeedsAdministrator;
    };
    platform::process::LaunchOptions options;
    options.program = program;
    // The parameters do not start with a program path, so the first word, "reconnect", must be
    // kept.
    options.arguments = argumentsOf(parameters, false);
    options.input = options.output = options.error = platform::process::Stream::Null;
    std::unique_ptr<platform::process::Process> child;
    try {
        child = platform::process::spawnElevated(options, settings_.elevation);
    } catch (const std::system_error& error) {
        return elevationFailed(error.code().value());
    }
    if (!child)
        return ExitNoProcess;

    std::int32_t result = 0;
    // This wait ends after 18 s although the tool may work until its 60 s deadline, so code 46
    // says that the result is unknown, not that the reconnect failed.
    const WaitResult ended = waitWithin(*child, RunLimit);
    switch (ended.outcome) {
    // Consent can also be denied after the launch call has returned; these outcomes are mapped to
    // the same codes as a launch error.
    case Outcome::ElevationDismissed:
        return elevationFailed(ErrorCancelled);
    case Outcome::ElevationRefused:
        return elevationFailed(ErrorAccessDenied);
    case Outcome::TimedOut:
    case Outcome::Failed:
        // The elevated run bounds itself by its deadline; it is left to finish.
        child->detach();
        result = ExitElevatedTimeout;
        break;
    case Outcome::Exited:
    case Outcome::Signaled:
        result = static_cast<std::int32_t>(exitCodeOf(ended));
        break;
    }
    diagnostics::log(fmt::format("usb_reconnect elevated_helper_exit={}", result));
    return result;
}

namespace {

UsbConfigurationHelper& defaultHelper()
{
    // Built on first use. The member functions leave settings_ unchanged, so callers can share the
    // one object.
    static UsbConfigurationHelper helper;
    return helper;
}

} // namespace

std::uint32_t runUsbConfigurationHelper(const UsbCaptureTarget& target, std::u16string_view mode)
{
    return defaultHelper().run(target, mode);
}

bool runUsbConfigurationHelperChecked(const UsbCaptureTarget& target, bool activate)
{
    return defaultHelper().runChecked(target, activate);
}

bool activateQuickTimeViaHelper(const UsbCaptureTarget& target)
{
    return defaultHelper().runChecked(target, true);
}

bool restoreNormalConfigurationViaHelper(const UsbCaptureTarget& target)
{
    return defaultHelper().runChecked(target, false);
}

bool reconnectUsbPort(const UsbCaptureTarget& target)
{
    return defaultHelper().reconnectUsbPort(target);
}

std::int32_t runUsbConfigurationHelperElevated(const UsbCaptureTarget& target)
{
    return defaultHelper().runElevated(target);
}

} // namespace transport
