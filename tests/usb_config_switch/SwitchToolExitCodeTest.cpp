// Every exit code of the switch tool, each by the scenario that produces it, against the
// simulated phone (switch modes) and a simulated hub (reconnect modes).
#include "ReconnectTestbed.h"
#include "ToolRunner.h"

#include "sim/phone_usb/SimulatedUsbBus.h"
#include "sim/phone_usb/SimulatedUsbPhone.h"
#include "support/TempDir.h"

#include "platform/clock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <future>
#include <thread>

namespace tavrin::test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

constexpr char Serial[] = "00008110-001A2C3E0E81801E";
constexpr char HubSerial[] = "00008110001A2C3E0E81801E";

struct Scenario {
    std::string name;
    std::function<ToolRun()> prepare;
    int exitCode;
    std::vector<std::string> out;
    std::vector<std::string> err;
    // Runs beside the tool (for a phone that must misbehave while the tool watches).
    std::function<void()> meanwhile;
};

void check(const Scenario& scenario, const ToolResult& result)
{
    SCOPED_TRACE(scenario.name);
    EXPECT_EQ(result.exitCode, scenario.exitCode) << "out: " << result.out << "err: " << result.err;
    for (const auto& line : scenario.out)
        EXPECT_THAT(result.out, HasSubstr(line));
    for (const auto& line : scenario.err)
        EXPECT_THAT(result.err, HasSubstr(line));
    if (scenario.err.empty()) {
        EXPECT_EQ(result.err, "");
    }
}

// Scenarios of one world run at once: the watch limit (15 s) is then paid once, not per case.
void runAll(const std::vector<Scenario>& scenarios)
{
    std::vector<std::future<ToolResult>> results;
    std::vector<std::thread> helpers;
    for (const auto& scenario : scenarios) {
        results.push_back(std::async(std::launch::async, [&scenario] { return runTool(scenario.prepare()); }));
        if (scenario.meanwhile)
            helpers.emplace_back(scenario.meanwhile);
    }
    for (std::size_t i = 0; i < scenarios.size(); ++i)
        check(scenarios[i], results[i].get());
    for (auto& helper : helpers)
        helper.join();
}

ToolRun arguments(std::vector<std::string> arguments)
{
    ToolRun run;
    run.arguments = std::move(arguments);
    return run;
}

sim::UsbPhoneOptions phoneAt(std::uint8_t port, std::string serial)
{
    sim::UsbPhoneOptions options;
    options.port = port;
    options.serial = std::move(serial);
    return options;
}

class SwitchToolExitCodeTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sim::SimulatedUsbBus::emulationActive()); }
};

TEST_F(SwitchToolExitCodeTest, BadArguments)
{
    runAll({
        {"no arguments", [] { return arguments({}); }, 21, {}, {}, {}},
        {"three arguments", [] { return arguments({"activate", Serial, "5"}); }, 21, {}, {}, {}},
        {"six arguments", [] { return arguments({"reconnect", Serial, "3", "", "1", "2"}); }, 21, {}, {}, {}},
        {"activate with a deadline", [] { return arguments({"activate", Serial, "5", "", "9"}); }, 21, {}, {}, {}},
        {"elevated without deadline", [] { return arguments({"reconnect-elevated", Serial, "3", ""}); }, 21, {}, {}, {}},
        {"mode in another case", [] { return arguments({"Activate", Serial, "5", ""}); }, 22, {}, {}, {}},
        {"empty serial", [] { return arguments({"inspect", "- -", "5", ""}); }, 23, {}, {}, {}},
        {"non-ASCII serial", [] { return arguments({"inspect", "0000\xC3\xA9", "5", ""}); }, 23, {}, {}, {}},
        {"serial of 41 digits", [] { return arguments({"reconnect", std::string(41, 'A'), "3", ""}); }, 23, {}, {}, {}},
        {"serial with a letter beyond F", [] { return arguments({"reconnect", "00008110001A2C3E0E81801G", "3", ""}); },
         23, {}, {}, {}},
        {"configuration 0", [] { return arguments({"inspect", Serial, "0", ""}); }, 24, {}, {}, {}},
        {"configuration 256", [] { return arguments({"inspect", Serial, "256", ""}); }, 24, {}, {}, {}},
        {"configuration 3x", [] { return arguments({"inspect", Serial, "3x", ""}); }, 24, {}, {}, {}},
        {"deadline 0", [] { return arguments({"reconnect", Serial, "3", "", "0"}); }, 24, {}, {}, {}},
        {"deadline 12ms", [] { return arguments({"reconnect", Serial, "3", "", "12ms"}); }, 24, {}, {}, {}},
    });
}

TEST_F(SwitchToolExitCodeTest, NoUsbFileSystem)
{
    sim::SimulatedUsbBus bus;
    runAll({{"scan fails", [] { return arguments({"inspect", Serial, "5", ""}); }, 3, {}, {}, {}}});
}

TEST_F(SwitchToolExitCodeTest, NoAppleDevice)
{
    sim::SimulatedUsbBus bus;
    auto options = phoneAt(1, "NOT-APPLE-0001");
    options.vendorId = 0x18D1;
    bus.attachPhone(options);
    runAll({{"only another vendor's device", [] { return arguments({"inspect", Serial, "5", ""}); }, 26, {}, {}, {}}});
}

TEST_F(SwitchToolExitCodeTest, SwitchModes)
{
    sim::SimulatedUsbBus bus;
    auto& normal = bus.attachPhone(phoneAt(1, Serial));
    auto& capture = [&]() -> sim::SimulatedUsbPhone& {
        auto options = phoneAt(2, "00008030-000A11223344556E");
        options.startInCaptureMode = true;
        return bus.attachPhone(options);
    }();
    auto& noSerial = bus.attachPhone(phoneAt(4, ""));
    auto faulty = [&](std::uint8_t port, std::string serial, sim::UsbPhoneFaults faults) -> sim::SimulatedUsbPhone& {
        auto options = phoneAt(port, std::move(serial));
        options.faults = faults;
        return bus.attachPhone(options);
    };
    sim::UsbPhoneFaults stallConfiguration;
    stallConfiguration.stallGetConfiguration = true;
    auto& noConfiguration = faulty(5, "00008020-0001A2B3C4D5E6F7", stallConfiguration);
    sim::UsbPhoneFaults reject;
    reject.rejectActivation = true;
    auto& rejecting = faulty(6, "00008020-0002A2B3C4D5E6F7", reject);
    sim::UsbPhoneFaults ignore;
    ignore.ignoreActivation = true;
    auto& ignoring = faulty(7, "00008020-0003A2B3C4D5E6F7", ignore);
    auto& unopenable = bus.attachPhone(phoneAt(9, "00008020-0005A2B3C4D5E6F7"));
    auto& unwatched = bus.attachPhone(phoneAt(10, "00008020-0006A2B3C4D5E6F7"));

    const auto at = [](sim::SimulatedUsbPhone& phone, std::string mode, std::string configuration,
                       std::string serial = "") {
        return [&phone, mode, configuration, serial] {
            return arguments({mode, serial.empty() ? phone.serial() : serial, configuration, phone.topologyIdentity()});
        };
    };
    const auto withFault = [](std::function<ToolRun()> prepare, const char* library) {
        return [prepare, library] {
            ToolRun run = prepare();
            run.faultLibrary = library;
            return run;
        };
    };
    const std::string topology = normal.topologyIdentity();
    const std::string scope = topology.substr(0, topology.rfind(':'));

    runAll({
        {"inspect", at(normal, "inspect", "5"), 0, {"identity_verified=true active_configuration=4"}, {}, {}},
        {"inspect, serial in other case without dash", at(normal, "inspect", "5", "00008110001a2c3e0e81801e"), 0,
         {"identity_verified=true active_configuration=4"}, {}, {}},
        {"a stale topology on a bus position of many phones",
         [scope] { return arguments({"inspect", Serial, "5", scope + ":999"}); }, 29, {}, {}, {}},
        {"empty topology", [] { return arguments({"inspect", Serial, "5", ""}); }, 29, {}, {}, {}},
        {"bus position without an Apple device", [] { return arguments({"inspect", Serial, "5", "009:00000009:002"}); },
         27, {}, {}, {}},
        {"topology without ':' names a bus position", [] { return arguments({"inspect", Serial, "5", "001"}); }, 27, {},
         {}, {}},
        {"another phone's serial", at(normal, "inspect", "5", "00008110-001A2C3E0E81801F"), 28, {},
         {"identity_unverified reason=serial_mismatch"}, {}},
        {"no serial string", at(noSerial, "inspect", "5", "00008020-0007A2B3C4D5E6F7"), 34, {}, {"identity_unverified reason=serial_unreadable"}, {}},
        {"configuration unreadable", at(noConfiguration, "activate", "5"), 4, {}, {}, {}},
        {"activate, already there", at(capture, "activate", "5"), 20, {}, {}, {}},
        {"restore, not in that configuration", at(normal, "restore", "5"), 20, {}, {}, {}},
        {"restore to a configuration without the capture interface", at(normal, "restore", "4"), 5, {}, {}, {}},
        {"request sent, nothing happens", at(ignoring, "activate", "5"), 33,
         {"request_sent result=0 win32_error=0", "reenumeration removed=0 arrived=0 stable=0"}, {}, {}},
        {"the device cannot be opened", withFault(at(unopenable, "inspect", "5"), REFUSE_USB_OPEN_LIBRARY), 30, {},
         {}, {}},
        {"no device notifications", withFault(at(unwatched, "activate", "5"), REFUSE_NETLINK_LIBRARY), 31, {},
         {"notification_failed error=register exact libusb0 interface notification: configret=24"}, {}},
    });
    // The emulation names a process's uevent socket after its descriptor number, so two tools
    // watching at once can take each other's socket: the second watcher runs after the batch.
    runAll({{"request refused, nothing happens", at(rejecting, "activate", "5"), 10,
             {"reenumeration removed=0 arrived=0 stable=0"}, {}, {}}});
    EXPECT_TRUE(capture.activationRequests().empty()) << "nothing to do sends nothing";
    EXPECT_EQ(rejecting.activationRequests(), (std::vector<std::uint16_t>{2}));
    EXPECT_FALSE(ignoring.inCaptureMode());
    EXPECT_TRUE(unwatched.activationRequests().empty()) << "no request without a watch";
}

// The simulated bus delivers device notifications to one watching process at a time, so the
// runs that must see the phone move each have a bus of their own.
TEST_F(SwitchToolExitCodeTest, ActivateThenRestore)
{
    sim::SimulatedUsbBus bus;
    auto& phone = bus.attachPhone(phoneAt(3, "00008101-000B22334455667F"));
    const auto run = [&](const char* mode) {
        return arguments({mode, phone.serial(), "5", phone.topologyIdentity()});
    };
    const std::vector<std::string> seen = {"request_sent result=0 win32_error=0",
                                           "reenumeration removed=1 arrived=1 stable=1"};
    check({"activate", {}, 0, seen, {}, {}}, runTool(run("activate")));
    EXPECT_TRUE(phone.inCaptureMode());
    // Back to normal: the phone is found at its new address and returns to configuration 4.
    check({"restore", {}, 0, seen, {}, {}}, runTool(run("restore")));
    EXPECT_FALSE(phone.inCaptureMode());
    EXPECT_EQ(phone.activationRequests(), (std::vector<std::uint16_t>{2, 0}));
}

TEST_F(SwitchToolExitCodeTest, PhoneThatLeavesAndDoesNotComeBack)
{
    sim::SimulatedUsbBus bus;
    auto options = phoneAt(8, "00008020-0004A2B3C4D5E6F7");
    options.faults.ignoreActivation = true;
    auto& phone = bus.attachPhone(options);
    runAll({{"the phone leaves", [&phone] {
                 return arguments({"activate", phone.serial(), "5", phone.topologyIdentity()});
             }, 32, {"reenumeration removed=1 arrived=0 stable=0"}, {},
             [&phone] {
                 for (int i = 0; i < 1000 && phone.activationRequests().empty(); ++i)
                     std::this_thread::sleep_for(10ms);
                 phone.unplug();
             }}});
}

TEST_F(SwitchToolExitCodeTest, TopologyOfAVanishedDeviceSelectsTheOnlyPhoneAtItsBusPosition)
{
    sim::SimulatedUsbBus bus;
    auto& phone = bus.attachPhone(phoneAt(1, Serial));
    const std::string topology = phone.topologyIdentity();
    runAll({{"stale device part", [topology] {
                 return arguments({"inspect", Serial, "5", topology.substr(0, topology.rfind(':')) + ":999"});
             }, 0, {"identity_verified=true active_configuration=4"}, {}, {}}});
}

std::string deadlineIn(std::int64_t milliseconds)
{
    return std::to_string(platform::bootTimeMilliseconds() + milliseconds);
}

ToolRun reconnect(std::string mode = "reconnect", std::string serial = HubSerial, std::string deadline = "")
{
    std::vector<std::string> args = {std::move(mode), std::move(serial), "3", ""};
    if (!deadline.empty())
        args.push_back(std::move(deadline));
    return arguments(args);
}

BenchDevice phoneOnPort(int port)
{
    BenchDevice device;
    device.port = port;
    return device;
}

TEST_F(SwitchToolExitCodeTest, ReconnectCycle)
{
    ReconnectTestbed bench({phoneOnPort(2)});
    const auto result = runTool(reconnect("reconnect", "00008110-001a2c3e0e81801e", deadlineIn(30000)));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("usb_reconnect stage=configuration active=3 after_driver_install=0\n"));
    EXPECT_THAT(result.out, HasSubstr("usb_reconnect stage=cycle accepted=1 win32_error=0 usb_status=0\n"));
    EXPECT_EQ(bench.portDisable(2), "0") << "the port was switched off and on again";
}

TEST_F(SwitchToolExitCodeTest, ReconnectGuards)
{
    struct Case {
        std::string name;
        std::vector<BenchDevice> devices;
        ToolRun run;
        int exitCode;
        std::vector<std::string> out;
        std::vector<std::string> err;
        bool portControl = true;
        bool secondHubInterface = false;
    };
    BenchDevice other = phoneOnPort(3);
    other.serial = "00008030000A11223344556E";
    BenchDevice notSupported = phoneOnPort(1);
    notSupported.productId = 0x1295;
    BenchDevice notStarted = phoneOnPort(1);
    notStarted.started = false;
    BenchDevice noSerialIndex = phoneOnPort(1);
    noSerialIndex.serialIndex = false;
    BenchDevice capture = phoneOnPort(1);
    capture.configuration = 4;
    BenchDevice plainDriverConfiguration = phoneOnPort(1);
    plainDriverConfiguration.configuration = 4;
    BenchDevice captureDriverConfiguration = phoneOnPort(1);
    captureDriverConfiguration.configuration = 4;
    captureDriverConfiguration.interfaces.push_back({0xFF, 0x2A, 1});

    const std::vector<Case> cases = {
        {"no phone with that serial", {other}, reconnect(), 40, {}, {}},
        {"product id not in the table", {notSupported}, reconnect(), 40, {}, {}},
        {"two nodes with the serial", {phoneOnPort(1), phoneOnPort(2)}, reconnect(), 41, {}, {}},
        {"node not started", {notStarted}, reconnect(), 42, {}, {"usb_reconnect rejected=true stage=parent_changed"}},
        {"two hub interfaces", {phoneOnPort(1)}, reconnect(), 42, {}, {"usb_reconnect rejected=true stage=hub_ambiguous"},
         true, true},
        {"no serial string on the port", {noSerialIndex}, reconnect(), 42, {},
         {"usb_reconnect rejected=true stage=connection_identity"}},
        {"port without control", {phoneOnPort(1)}, reconnect(), 45, {}, {"usb_reconnect stage=open_hub win32_error=2"},
         false},
        {"normal mode in configuration 4", {capture}, reconnect(), 43,
         {"usb_reconnect stage=configuration active=4 after_driver_install=0"}, {}},
        {"after a driver install, plain configuration", {plainDriverConfiguration}, reconnect("reconnect-driver"), 0,
         {"usb_reconnect stage=driver_configuration allowed=1", "usb_reconnect stage=cycle accepted=1"}, {}},
        {"after a driver install, capture interface listed", {captureDriverConfiguration},
         reconnect("reconnect-driver"), 43,
         {"usb_reconnect stage=configuration active=4 after_driver_install=1",
          "usb_reconnect stage=driver_configuration allowed=0"},
         {}},
        {"deadline passed", {phoneOnPort(1)}, reconnect("reconnect", HubSerial, deadlineIn(-1)), 46, {}, {}},
        {"elevated, deadline passed", {}, reconnect("reconnect-elevated", HubSerial, deadlineIn(-1)), 46, {}, {}},
        {"elevated, bad serial", {}, reconnect("reconnect-driver-elevated", "1234", deadlineIn(30000)), 23, {}, {}},
        {"elevated as an administrator runs the reconnect itself", {other},
         reconnect("reconnect-elevated", HubSerial, deadlineIn(30000)), 40, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReconnectTestbed bench(c.devices, c.portControl, c.secondHubInterface);
        const ToolResult result = runTool(c.run);
        check({c.name, {}, c.exitCode, c.out, c.err, {}}, result);
        if (c.exitCode != 0) {
            EXPECT_THAT(result.out, ::testing::Not(HasSubstr("stage=cycle")));
        }
    }
}

TEST_F(SwitchToolExitCodeTest, WithoutAdministratorRights)
{
    TempDir dir;
    const auto prompt = [&](const char* name, const char* script) {
        const auto path = dir / name;
        std::ofstream(path) << "#!/bin/sh\n" << script << "\n";
        std::filesystem::permissions(path, std::filesystem::perms::all);
        return path;
    };
    ToolRun plain = reconnect("reconnect", HubSerial, deadlineIn(30000));
    plain.unprivileged = true;
    ToolRun declined = reconnect("reconnect-driver-elevated", HubSerial, deadlineIn(30000));
    declined.unprivileged = true;
    declined.consentPrompt = prompt("declines", "exit 126");
    ToolRun consented = declined;
    consented.consentPrompt = prompt("consents", "exec \"$@\"");
    ToolRun noPrompt = declined;
    noPrompt.consentPrompt.clear();
    runAll({
        {"not an administrator", [plain] { return plain; }, 44, {}, {}, {}},
        {"the operator declines", [declined] { return declined; }, 47, {}, {}, {}},
        {"consent given: the elevated copy's own code", [consented] { return consented; }, 44, {}, {}, {}},
        {"no consent program", [noPrompt] { return noPrompt; }, 44, {}, {}, {}},
    });
}

} // namespace
} // namespace tavrin::test
