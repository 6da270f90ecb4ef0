#include "UsbmuxTestbed.h"

#include "device/DeviceListRefresh.h"
#include "device/DeviceStatusText.h"
#include "log/DiagnosticLog.h"
#include "log/LogFingerprint.h"
#include "platform/environment.h"
#include "support/PrivateLoopbackNetwork.h"
#include "transport/SocketClient.h"
#include "transport/SocketError.h"
#include "transport/UsbmuxEndpoint.h"

#include <gtest/gtest.h>

#include <ostream>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace {
using tavrin::sim::LockdownBehaviour;
using tavrin::sim::SimulatedPhone;
using tavrin::sim::UsbmuxFault;
using tavrin::sim::UsbmuxFaultKind;
using tavrin::test::phone;
using transport::DeviceListEntry;
namespace status = transport::status;

struct Expected {
    std::u16string udid;
    std::uint16_t port;
    std::uint32_t deviceId;
    std::uint32_t state;
    std::uint8_t paired;
    std::uint8_t accessible;
    std::u16string name;
    std::u16string productType;
    std::u16string connectionType;
    std::u16string status;
};

struct Scenario {
    const char* name;
    std::vector<SimulatedPhone> standard;
    std::vector<SimulatedPhone> capture; // listed by the capture mux on 37015
    std::vector<Expected> expected;
};

void PrintTo(const Scenario& value, std::ostream* out)
{
    *out << value.name;
}

SimulatedPhone with(SimulatedPhone base, const std::function<void(SimulatedPhone&)>& change)
{
    change(base);
    return base;
}

const std::u16string refused = std::u16string(status::LockdownRefused) + u"InvalidHostID";

std::vector<Scenario> scenarios()
{
    return {
        {"TwoPairedPhones",
         {phone(2, "b-serial", "Bob", "iPad13,4"), phone(1, "a-serial", "Ann", "iPhone14,2")},
         {},
         {{u"a-serial", 27015, 1, 4, 1, 1, u"Ann", u"iPhone14,2", u"USB", std::u16string(status::ConnectedAndPaired)},
          {u"b-serial", 27015, 2, 4, 1, 1, u"Bob", u"iPad13,4", u"USB", std::u16string(status::ConnectedAndPaired)}}},
        {"UnpairedPhone",
         {with(phone(1, "a-serial", "Ann"), [](auto& p) { p.paired = false; })},
         {},
         {{u"a-serial", 27015, 1, 4, 0, 1, u"Ann", u"iPhone14,2", u"USB", std::u16string(status::InformationAvailable)}}},
        {"LockedPairedPhone",
         {with(phone(1, "a-serial", "Ann"), [](auto& p) { p.locked = true; })},
         {},
         {{u"a-serial", 27015, 1, 3, 1, 0, u"iPhone", u"", u"USB", std::u16string(status::UnlockAndRefresh)}}},
        {"LockedUnpairedPhone",
         {with(phone(1, "a-serial", "Ann"), [](auto& p) { p.locked = true, p.paired = false; })},
         {},
         {{u"a-serial", 27015, 1, 2, 0, 0, u"iPhone", u"", u"USB", std::u16string(status::WaitingForTrust)}}},
        {"LockdownRefused",
         {with(phone(1, "a-serial", "Ann"), [](auto& p) { p.lockdown = LockdownBehaviour::RefuseWithError; })},
         {},
         {{u"a-serial", 27015, 1, 3, 1, 0, u"iPhone", u"", u"USB", refused}}},
        {"TunnelRefused",
         {with(phone(1, "a-serial", "Ann"), [](auto& p) { p.lockdown = LockdownBehaviour::RefuseTunnel; })},
         {},
         {{u"a-serial", 27015, 1, 2, 0, 0, u"iPhone", u"", u"USB", std::u16string(status::UsbConnected)}}},
        {"LockdownWithoutValues",
         {with(phone(1, "a-serial", "Ann"), [](auto& p) { p.lockdown = LockdownBehaviour::NoValue; })},
         {},
         {{u"a-serial", 27015, 1, 3, 1, 0, u"iPhone", u"", u"USB", std::u16string(status::VerifyingSession)}}},
        {"LockdownBadLength",
         {with(phone(1, "a-serial", "Ann"), [](auto& p) { p.lockdown = LockdownBehaviour::BadLength; })},
         {},
         {{u"a-serial", 27015, 1, 3, 1, 0, u"iPhone", u"", u"USB", std::u16string(status::UnlockAndRefresh)}}},
        {"NoDeviceName",
         {phone(1, "a-serial", "")},
         {},
         {{u"a-serial", 27015, 1, 4, 1, 1, u"iPhone", u"iPhone14,2", u"USB", std::u16string(status::ConnectedAndPaired)}}},
        {"OnlySupportedUsbPhones",
         {with(phone(1, "a-foreign"), [](auto& p) { p.productId = 0x1234; }),
          with(phone(2, "b-network"), [](auto& p) { p.connectionType = "Network"; }),
          with(phone(3, "c-lowercase", "C"), [](auto& p) { p.connectionType = "usb"; }),
          with(phone(4, "d-empty", "D"), [](auto& p) { p.connectionType = ""; })},
         {},
         {{u"c-lowercase", 27015, 3, 4, 1, 1, u"C", u"iPhone14,2", u"usb", std::u16string(status::ConnectedAndPaired)},
          {u"d-empty", 27015, 4, 4, 1, 1, u"D", u"iPhone14,2", u"USB", std::u16string(status::ConnectedAndPaired)}}},
        {"SamePhoneOnBothMuxes",
         {phone(1, "a-serial", "Ann"), phone(2, "b-serial", "Bob")},
         {phone(9, "a-serial", "Ann")},
         {{u"a-serial", 37015, 9, 4, 1, 1, u"Ann", u"iPhone14,2", u"USB", std::u16string(status::ConnectedAndPaired)},
          {u"b-serial", 27015, 2, 4, 1, 1, u"Bob", u"iPhone14,2", u"USB", std::u16string(status::ConnectedAndPaired)}}},
        {"OnlyTheCaptureMux",
         {},
         {phone(5, "a-serial", "Ann")},
         {{u"a-serial", 37015, 5, 4, 1, 1, u"Ann", u"iPhone14,2", u"USB", std::u16string(status::ConnectedAndPaired)}}},
    };
}

class DeviceListScenario : public ::testing::TestWithParam<Scenario> {
protected:
    tavrin::test::UsbmuxTestbed testbed;
    transport::DeviceMetadataCache cache;
};

TEST_P(DeviceListScenario, ListsWhatTheMuxesAndLockdownTell)
{
    const Scenario& scenario = GetParam();
    testbed.standardMux().setPhones(scenario.standard);
    if (!scenario.capture.empty()) {
        if (!testbed.startCaptureMux())
            GTEST_SKIP() << "port 37015 needs the private test network (root)";
        testbed.captureMux().setPhones(scenario.capture);
    }
    const std::vector<DeviceListEntry> entries = transport::refreshDeviceList(cache, false);
    ASSERT_EQ(entries.size(), scenario.expected.size());
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const DeviceListEntry& entry = entries[index];
        const Expected& expected = scenario.expected[index];
        SCOPED_TRACE(index);
        EXPECT_EQ(entry.udid, expected.udid);
        EXPECT_EQ(entry.usbmuxPort, expected.port);
        EXPECT_EQ(entry.deviceId, expected.deviceId);
        EXPECT_EQ(entry.state, expected.state);
        EXPECT_EQ(entry.usbConnected, 1);
        EXPECT_EQ(entry.pairRecordPresent, expected.paired);
        EXPECT_EQ(entry.lockdownAccessible, expected.accessible);
        EXPECT_EQ(entry.name, expected.name);
        EXPECT_EQ(entry.productType, expected.productType);
        EXPECT_EQ(entry.productVersion, expected.accessible ? u"17.4" : u"");
        EXPECT_EQ(entry.connectionType, expected.connectionType);
        EXPECT_EQ(entry.status, expected.status);
    }
    EXPECT_TRUE(testbed.standardMux().waitUntilIdle(1000));
}

INSTANTIATE_TEST_SUITE_P(Scenarios, DeviceListScenario, ::testing::ValuesIn(scenarios()),
                         [](const auto& test) { return std::string(test.param.name); });

class DeviceListRefresh : public ::testing::Test {
protected:
    tavrin::test::UsbmuxTestbed testbed;
    transport::DeviceMetadataCache cache;
};

TEST_F(DeviceListRefresh, UnchangedAccessiblePhoneCostsNoTunnelUntilMetadataIsAsked)
{
    testbed.standardMux().setPhones({phone(1, "a-serial", "Ann"), phone(2, "b-serial", "Bob")});
    const auto first = transport::refreshDeviceList(cache, false);
    EXPECT_EQ(testbed.standardMux().counters().tunnelsOpened, 2u);

    const auto second = transport::refreshDeviceList(cache, false);
    EXPECT_EQ(second, first);
    EXPECT_EQ(testbed.standardMux().counters().tunnelsOpened, 2u);

    transport::refreshDeviceList(cache, true);
    EXPECT_EQ(testbed.standardMux().counters().tunnelsOpened, 4u);
}

TEST_F(DeviceListRefresh, NewDeviceIdOrInaccessiblePhoneIsAskedAgain)
{
    auto locked = phone(2, "b-serial", "Bob");
    locked.locked = true;
    testbed.standardMux().setPhones({phone(1, "a-serial", "Ann"), locked});
    transport::refreshDeviceList(cache, false);
    EXPECT_EQ(testbed.standardMux().counters().tunnelsOpened, 2u);

    testbed.standardMux().setPhones({phone(7, "a-serial", "Ann"), locked});
    const auto entries = transport::refreshDeviceList(cache, false);
    EXPECT_EQ(testbed.standardMux().counters().tunnelsOpened, 4u);
    EXPECT_EQ(entries[0].deviceId, 7u);
    EXPECT_EQ(entries[0].name, u"Ann");
}

TEST_F(DeviceListRefresh, FailedSessionKeepsTheLastKnownValuesButShowsTheFailure)
{
    auto ann = phone(1, "a-serial", "Ann", "iPhone15,3");
    testbed.standardMux().setPhones({ann});
    transport::refreshDeviceList(cache, false);

    ann.locked = true;
    testbed.standardMux().setPhones({ann});
    const auto entries = transport::refreshDeviceList(cache, true);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, u"Ann");
    EXPECT_EQ(entries[0].productType, u"iPhone15,3");
    EXPECT_EQ(entries[0].productVersion, u"17.4");
    EXPECT_EQ(entries[0].lockdownAccessible, 0);
    EXPECT_EQ(entries[0].state, 3u);
    EXPECT_EQ(entries[0].status, status::UnlockAndRefresh);
}

TEST_F(DeviceListRefresh, PhoneThatLeftIsNoLongerListed)
{
    testbed.standardMux().setPhones({phone(1, "a-serial"), phone(2, "b-serial")});
    EXPECT_EQ(transport::refreshDeviceList(cache, false).size(), 2u);
    testbed.standardMux().removePhone("a-serial");
    const auto entries = transport::refreshDeviceList(cache, false);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].udid, u"b-serial");
}

TEST_F(DeviceListRefresh, AbsentMuxesGiveAnEmptyListAtOnce)
{
    testbed.makeStandardMuxAbsent();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(transport::refreshDeviceList(cache, true).empty());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(600));
}

TEST_F(DeviceListRefresh, MuxThatNeverAnswersCostsOneExchangeTimeout)
{
    testbed.standardMux().setPhones({phone(1, "a-serial")});
    testbed.standardMux().setFault(UsbmuxFault{UsbmuxFaultKind::Stall, "ListDevices", 0});
    if (testbed.startCaptureMux())
        testbed.captureMux().setFault(UsbmuxFault{UsbmuxFaultKind::Stall, "", 0});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(transport::refreshDeviceList(cache, true).empty());
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(700));
    EXPECT_LT(elapsed, std::chrono::milliseconds(2500));
    EXPECT_TRUE(testbed.standardMux().waitUntilIdle(1000));
}

TEST_F(DeviceListRefresh, CaptureMuxThatNeverAcceptsCostsOneProbe)
{
    if (!tavrin::test::hasPrivateLoopbackNetwork())
        GTEST_SKIP() << "port 37015 needs the private test network (root)";
    testbed.standardMux().setPhones({phone(1, "a-serial")});
    // A listener whose backlog is full: the kernel drops further handshakes, so connects hang.
    platform::socket::Handle listener = platform::socket::InvalidHandle;
    ASSERT_EQ(platform::socket::listen(platform::socket::Endpoint::loopback(transport::CaptureUsbmuxPort), 0, listener), 0);
    std::vector<transport::LoopbackSocket> queued;
    try {
        while (queued.size() < 8)
            queued.push_back(transport::connectLoopback(transport::CaptureUsbmuxPort, 100));
    } catch (const transport::SocketError& error) {
        ASSERT_EQ(error.code(), 10060);
    }

    const auto start = std::chrono::steady_clock::now();
    const auto entries = transport::refreshDeviceList(cache, true);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(700));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].usbmuxPort, 27015);
    platform::socket::close(listener);
}

TEST_F(DeviceListRefresh, LockdownThatNeverAnswersIsBoundedByTheTunnelTimeouts)
{
    auto stalled = phone(1, "a-serial");
    stalled.lockdown = LockdownBehaviour::Stall;
    testbed.standardMux().setPhones({stalled});
    const auto start = std::chrono::steady_clock::now();
    const auto entries = transport::refreshDeviceList(cache, true);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3000));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].status, status::UnlockAndRefresh);
    EXPECT_TRUE(testbed.standardMux().waitUntilIdle(1000));
}

TEST_F(DeviceListRefresh, SessionsAreLoggedWithFingerprintsNeverSerials)
{
    tavrin::test::TempDir logFolder;
    platform::env::set("TAVRIN_LOG_FILE", (logFolder / "devices.log").string());
    auto refusing = phone(2, "b-refuses-tunnel");
    refusing.lockdown = LockdownBehaviour::RefuseTunnel;
    testbed.standardMux().setPhones({phone(1, "a-answers"), refusing});
    transport::refreshDeviceList(cache, true);
    diagnostics::writeShutdownFooter();

    std::ifstream file(logFolder / "devices.log", std::ios::binary);
    std::string log(std::filesystem::file_size(logFolder / "devices.log"), '\0');
    file.read(log.data(), static_cast<std::streamsize>(log.size()));
    EXPECT_NE(log.find("[level=INFO] [category=devices] [session="), std::string::npos) << log;
    EXPECT_NE(log.find("event=lockdown_tunnel_close device_fp=" + anonymizeForLog("a-answers") + " peer_closed=true"),
              std::string::npos) << log;
    EXPECT_NE(log.find("event=metadata_refresh_failed device_fp=" + anonymizeForLog("b-refuses-tunnel")
                       + " error=usbmux could not open device tunnel"),
              std::string::npos) << log;
    EXPECT_EQ(log.find("a-answers"), std::string::npos);
    EXPECT_EQ(log.find("b-refuses-tunnel"), std::string::npos);
}

TEST(MakeDeviceListEntry, InvalidUtf8SerialIsShownAsSuch)
{
    const transport::UsbmuxCandidate candidate{27015, 4, "\xFF\xFE", "", 0x12A8, 0};
    const DeviceListEntry entry = transport::makeDeviceListEntry(candidate);
    EXPECT_EQ(entry.udid, u"<invalid UTF-8>");
    EXPECT_EQ(entry.connectionType, u"USB");
    EXPECT_EQ(entry.status, status::UsbConnected);
    EXPECT_EQ(entry.name, u"iPhone");
    EXPECT_EQ(entry.state, 2u);
}

} // namespace
