#include "support/LogCapture.h"
#include "SimulatedPhoneFixture.h"

#include "support/ManualClock.h"
#include "transport/LibUsb0Connection.h"
#include "transport/OpenDeviceRegistry.h"

#include "log/LogFingerprint.h"
#include "platform/environment.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <future>
#include <thread>

namespace tavrin::test {
namespace {

using transport::LibUsb0Connection;
using transport::Libusb0OpenOptions;
using transport::UsbCaptureTarget;
using ::testing::HasSubstr;
using ::testing::SizeIs;
using namespace std::chrono_literals;

class LibUsb0ConnectionTest : public SimulatedPhoneTest {
protected:
    static UsbCaptureTarget targetOf(const sim::SimulatedUsbPhone& phone) { return {phone.serial(), "", 0, 5}; }

    Libusb0OpenOptions options(bool allowConfigurationInit = false, bool waitForActivated = false)
    {
        Libusb0OpenOptions o;
        o.allowConfigurationInit = allowConfigurationInit;
        o.waitForActivated = waitForActivated;
        o.clock = &clock_;
        return o;
    }

    ManualClock clock_;
};

std::vector<std::uint8_t> received(const std::array<std::uint8_t, 4096>& buffer, std::size_t count)
{
    return {buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count)};
}

TEST_F(LibUsb0ConnectionTest, ExchangesBytesBothWaysAndLogsTheFirstOfEach)
{
    auto& phone = attachCapturePhone();
    LogCapture log;
    LibUsb0Connection connection = LibUsb0Connection::open(targetOf(phone), options());
    EXPECT_EQ(connection.quickTimeInterface().inEndpoint, sim::kCaptureInEndpoint);
    EXPECT_TRUE(connection.registered());
    EXPECT_EQ(connection.topology(), phone.topologyIdentity());
    EXPECT_EQ(transport::lookupOpenDeviceSerial(phone.topologyIdentity()), phone.serial());

    const auto request = bytesOf("host says hello");
    connection.write(request, 1000);
    connection.write(request, 1000);
    EXPECT_EQ(phone.stream().takeHostBytes(2 * request.size(), 1s).size(), 2 * request.size());

    const auto reply = bytesOf("phone answers");
    phone.stream().pushDeviceBytes(reply);
    std::array<std::uint8_t, 4096> buffer{};
    EXPECT_EQ(received(buffer, connection.read(buffer, 1000)), reply);

    const std::string fingerprint = anonymizeForLog(phone.serial());
    EXPECT_THAT(log.linesContaining("usb_io first_write"),
                ::testing::ElementsAre(HasSubstr("usb_io first_write device_fp=" + fingerprint + " topology=" +
                                                 phone.topologyIdentity() + " endpoint=0x06 bytes=15 timeout_ms=1000 "
                                                 "first32_hex=686f737420736179732068656c6c6f")));
    EXPECT_THAT(log.linesContaining("usb_io first_read"),
                ::testing::ElementsAre(HasSubstr("endpoint=0x86 bytes=13")));
    EXPECT_THAT(log.linesContaining("usb_open_probe"), ::testing::ElementsAre(HasSubstr(
        "usb_open_probe device_fp=" + fingerprint + " active_config=5 active_known=true configs=5 descriptor_config=5 "
        "match_kind=1 topology=" + phone.topologyIdentity() +
        " wait_for_activated=false allow_config_init=false allow_fallback=false")));
    EXPECT_THAT(log.linesContaining("usb_endpoint_status"),
                ::testing::ElementsAre(HasSubstr("endpoint=0x86 result=2 win32=0 halted=0"),
                                       HasSubstr("endpoint=0x06 result=2 win32=0 halted=0")));
    EXPECT_THAT(log.linesContaining("usb_open_verified"),
                ::testing::ElementsAre(HasSubstr("descriptor_config=5 actual_config=5 get_config_result=1 win32=0 "
                                                 "interface=2 alt=0 bulk_in=0x86 bulk_out=0x06 "
                                                 "configuration_initialized=false reference_behavior=true")));
    EXPECT_THAT(log.linesContaining("usb_pipe_initialize"), SizeIs(0));
    EXPECT_THAT(log.linesContaining(phone.serial()), SizeIs(0));
}

TEST_F(LibUsb0ConnectionTest, ReadTimeOutsReturnNothingAndAreLoggedSparingly)
{
    auto& phone = attachCapturePhone();
    LibUsb0Connection connection = LibUsb0Connection::open(targetOf(phone), options());
    LogCapture log;
    std::array<std::uint8_t, 4096> buffer{};
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(connection.read(buffer, 1), 0u);
    EXPECT_EQ(connection.readTimeouts(), 50u);

    const auto timeouts = log.linesContaining("usb_io read_timeout");
    ASSERT_THAT(timeouts, SizeIs(41));
    EXPECT_THAT(timeouts.front(), HasSubstr("[level=WARN] [category=usb]"));
    EXPECT_THAT(timeouts.front(), HasSubstr("endpoint=0x86 requested=4096 timeout_ms=1 "));
    EXPECT_THAT(timeouts.front(), HasSubstr(" result=-116 "));
    EXPECT_THAT(timeouts.back(), HasSubstr("total_timeouts=50 "));
    EXPECT_THAT(timeouts[39], HasSubstr("total_timeouts=40 "));
    const auto stalls = log.linesContaining("usb_pipe_stall");
    ASSERT_THAT(stalls, SizeIs(6));
    EXPECT_THAT(stalls.front(), HasSubstr("total_timeouts=8 get_config_result=1 active_config=5 win32=0 "
                                          "endpoint_in=0x86 endpoint_out=0x06"));

    phone.stream().pushDeviceBytes(bytesOf("late"));
    EXPECT_EQ(received(buffer, connection.read(buffer, 1000)), bytesOf("late"));
    EXPECT_THAT(log.linesContaining("usb_io first_read"), ::testing::ElementsAre(HasSubstr("previous_timeouts=50")));
}

// libusb-0.1 reads in 16 KiB pieces and drops what a read gathered when it times out, so each of
// the phone's transfers must end the read that carries it: whole packets that end one are
// closed by a zero-length packet, which falls into the next piece when they fill one exactly.
TEST_F(LibUsb0ConnectionTest, EachOfThePhonesTransfersEndsOneRead)
{
    auto& phone = attachCapturePhone();
    LibUsb0Connection connection = LibUsb0Connection::open(targetOf(phone), options());
    const std::vector<std::size_t> sizes{16384, 1024, 700, 32768, 16384 + 512, 1};
    std::vector<std::vector<std::uint8_t>> transfers;
    for (const std::size_t size : sizes) {
        std::vector<std::uint8_t> transfer(size);
        for (std::size_t i = 0; i < size; ++i)
            transfer[i] = static_cast<std::uint8_t>(i * 7 + transfers.size());
        phone.stream().pushDeviceTransfer(transfer);
        transfers.push_back(std::move(transfer));
    }
    std::vector<std::uint8_t> buffer(1 << 20);
    for (const auto& transfer : transfers) {
        const std::size_t count = connection.read(buffer, 2000);
        ASSERT_EQ(count, transfer.size());
        EXPECT_TRUE(std::equal(transfer.begin(), transfer.end(), buffer.begin())) << count << " bytes";
    }
    EXPECT_EQ(connection.readTimeouts(), 0u);
}

struct IoErrorCase {
    int failures;
    bool succeeds;
};

class LibUsb0IoErrorTest : public LibUsb0ConnectionTest, public ::testing::WithParamInterface<IoErrorCase> {};

TEST_P(LibUsb0IoErrorTest, IoErrorsAreRetriedTwelveTimes)
{
    sim::UsbPhoneOptions phoneOptions;
    phoneOptions.faults.failInSubmits = GetParam().failures;
    auto& phone = attachCapturePhone(phoneOptions);
    phone.stream().pushDeviceBytes(bytesOf("survived"));
    LibUsb0Connection connection = LibUsb0Connection::open(targetOf(phone), options());
    LogCapture log;
    std::array<std::uint8_t, 4096> buffer{};
    if (GetParam().succeeds) {
        EXPECT_EQ(received(buffer, connection.read(buffer, 1000)), bytesOf("survived"));
        EXPECT_THAT(log.linesContaining("read_failed"), SizeIs(0));
    } else {
        EXPECT_EQ(failureOf([&] { connection.read(buffer, 1000); }), "QuickTime bulk read: libusb0 error -5");
        EXPECT_THAT(log.linesContaining("usb_io read_failed"),
                    ::testing::ElementsAre(::testing::AllOf(HasSubstr("[level=ERROR] [category=usb]"),
                                                            HasSubstr("endpoint=134 result=-5 "),
                                                            HasSubstr(" attempt=12 timeout_ms=1000"))));
    }
}

INSTANTIATE_TEST_SUITE_P(Retries, LibUsb0IoErrorTest,
                         ::testing::Values(IoErrorCase{1, true}, IoErrorCase{12, true}, IoErrorCase{13, false}));

TEST_F(LibUsb0ConnectionTest, AnUnplugEndsReadingWithAnError)
{
    auto& phone = attachCapturePhone();
    LibUsb0Connection connection = LibUsb0Connection::open(targetOf(phone), options());
    auto reading = std::async(std::launch::async, [&] {
        std::array<std::uint8_t, 4096> buffer{};
        return failureOf([&] {
            for (int i = 0; i < 100; ++i)
                connection.read(buffer, 1000);
        });
    });
    std::this_thread::sleep_for(30ms);
    phone.unplug();
    ASSERT_EQ(reading.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(reading.get(), "QuickTime bulk read: libusb0 error -19");
    EXPECT_EQ(failureOf([&] { connection.write(bytesOf("x"), 100); }), "QuickTime bulk write: libusb0 error -19");
}

TEST_F(LibUsb0ConnectionTest, AWriteTheDeviceTakesInPiecesIsLoggedOnce)
{
    auto& phone = attachCapturePhone();
    phone.stream().setWriteAcceptLimit(10);
    LibUsb0Connection connection = LibUsb0Connection::open(targetOf(phone), options());
    LogCapture log;
    std::vector<std::uint8_t> payload(100);
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<std::uint8_t>(i);
    connection.write(payload, 1000);
    EXPECT_EQ(phone.stream().takeHostBytes(payload.size(), 1s), payload);
    EXPECT_THAT(log.linesContaining("usb_io first_write"),
                ::testing::ElementsAre(HasSubstr("bytes=10 timeout_ms=1000 first32_hex=000102030405060708090a0b0c0d0e0f"
                                                 "101112131415161718191a1b1c1d1e1f")));
}

TEST_F(LibUsb0ConnectionTest, InvalidArgumentsAreRefused)
{
    auto& phone = attachCapturePhone();
    LibUsb0Connection connection = LibUsb0Connection::open(targetOf(phone), options());
    EXPECT_THROW(connection.write({}, 100), std::invalid_argument);
    EXPECT_EQ(failureOf([&] { connection.write({}, 100); }), "invalid QuickTime USB write");
    EXPECT_EQ(failureOf([&] { connection.read(std::span<std::uint8_t>(), 100); }), "invalid QuickTime USB read");
    connection.close();
    std::array<std::uint8_t, 1> byte{};
    EXPECT_EQ(failureOf([&] { connection.read(byte, 100); }), "invalid QuickTime USB read");
}

TEST_F(LibUsb0ConnectionTest, OpenFailsPlainlyWithoutADeviceOrItsCaptureInterface)
{
    auto& phone = attachPhone();
    EXPECT_EQ(failureOf([&] { LibUsb0Connection::open({"00008030-000C1D2E3F405060", "", 0, 5}, options()); }),
              "open QuickTime USB interface: libusb0 cannot find the selected Apple device");
    EXPECT_EQ(failureOf([&] { LibUsb0Connection::open(targetOf(phone), options()); }),
              "open QuickTime USB interface: Apple device has no QuickTime 0x2A interface");
    EXPECT_EQ(transport::lookupOpenDeviceSerial(phone.topologyIdentity()), "");
}

TEST_F(LibUsb0ConnectionTest, TheWaitIsSkippedWhenThePhoneAlreadyShowsTheCaptureConfiguration)
{
    auto& phone = attachCapturePhone();
    LogCapture log;
    LibUsb0Connection connection = LibUsb0Connection::open(targetOf(phone), options(false, true));
    EXPECT_THAT(log.linesContaining("usb_open_probe action=skip_activation_wait"),
                ::testing::ElementsAre(HasSubstr("reason=descriptor_and_active_config_already_match device_fp=" +
                                                 anonymizeForLog(phone.serial()) + " active_config=5 descriptor_config=5")));
    EXPECT_THAT(log.linesContaining("usb_activation_probe"), SizeIs(0));
}

TEST_F(LibUsb0ConnectionTest, TheWaitEndsWhenThePhoneCommitsItsConfiguration)
{
    sim::UsbPhoneOptions phoneOptions;
    phoneOptions.faults.unsettledConfigurationAnswers = 4;
    auto& phone = attachCapturePhone(phoneOptions);
    LogCapture log;
    LibUsb0Connection connection = LibUsb0Connection::open(targetOf(phone), options(false, true));
    EXPECT_EQ(connection.quickTimeInterface().configurationValue, 5);
    EXPECT_THAT(log.linesContaining("libusb0_activation_pending"),
                ::testing::ElementsAre(HasSubstr("active_configuration=0 active_known=true descriptor_configuration=5")));
    EXPECT_THAT(log.linesContaining("libusb0_descriptor_ready"),
                ::testing::ElementsAre(HasSubstr("source=single_handle probes=3 configuration=5 interface=2 "
                                                 "active_configuration=5")));
}

TEST_F(LibUsb0ConnectionTest, AStopRequestCancelsTheWaitBeforeAnyProbe)
{
    auto& phone = attachPhone();
    std::stop_source stop;
    stop.request_stop();
    auto o = options(false, true);
    o.stop = stop.get_token();
    LogCapture log;
    EXPECT_EQ(failureOf([&] { LibUsb0Connection::open(targetOf(phone), o); }),
              "open QuickTime USB interface: cancelled while waiting for the activated QuickTime descriptor");
    EXPECT_THAT(log.linesContaining("usb_activation_probe"), SizeIs(0));
}

TEST_F(LibUsb0ConnectionTest, APhoneThatNeverCommitsFailsAfterFiveSeconds)
{
    auto& phone = attachPhone();
    LogCapture log;
    const auto started = clock_.monotonicNow();
    EXPECT_EQ(failureOf([&] { LibUsb0Connection::open(targetOf(phone), options(false, true)); }),
              "open QuickTime USB interface: activated QuickTime descriptor/configuration was not committed within "
              "5000 ms (probes=51, configurations=4, active_configuration=4, active_known=true, "
              "last_descriptor_result=85)");
    EXPECT_EQ(clock_.monotonicNow() - started, 5000ms);
    const auto probes = log.linesContaining("usb_activation_probe");
    ASSERT_THAT(probes, SizeIs(13));
    EXPECT_THAT(probes[2], HasSubstr(" probes=3 "));
    EXPECT_THAT(probes[3], HasSubstr(" probes=5 "));
    EXPECT_THAT(probes[4], HasSubstr(" probes=10 active_config=4 active_known=true descriptor_config=0 configs=4 "
                                     "last_descriptor_result=85"));
}

class LibUsb0ConfigurationInitTest : public LibUsb0ConnectionTest {
protected:
    sim::SimulatedUsbPhone& unconfiguredPhone()
    {
        sim::UsbPhoneOptions phoneOptions;
        phoneOptions.faults.hostSideUnconfigured = true;
        return attachCapturePhone(phoneOptions);
    }
};

TEST_F(LibUsb0ConfigurationInitTest, WithoutPermissionTheClaimFailureIsReported)
{
    auto& phone = unconfiguredPhone();
    EXPECT_EQ(failureOf([&] { LibUsb0Connection::open(targetOf(phone), options()); }),
              "open QuickTime USB interface: claim QuickTime interface 2 without changing configuration: "
              "libusb0_result=-22 win32_error=2 detail=could not claim interface 2, invalid configuration 0");
}

TEST_F(LibUsb0ConfigurationInitTest, WithoutAnExactSerialTheConfigurationIsNotForced)
{
    auto& phone = unconfiguredPhone();
    EXPECT_EQ(failureOf([&] { LibUsb0Connection::open({"", phone.topologyIdentity(), 0, 5}, options(true)); }),
              "open QuickTime USB interface: refusing to initialize an Apple USB configuration without an exact "
              "serial and descriptor-backed QuickTime interface");
}

TEST_F(LibUsb0ConfigurationInitTest, AnExactSerialInitialisesTheConfigurationAndRebuildsThePipes)
{
    auto& phone = unconfiguredPhone();
    LogCapture log;
    LibUsb0Connection connection = LibUsb0Connection::open(targetOf(phone), options(true));
    connection.write(bytesOf("configured"), 1000);
    EXPECT_EQ(phone.stream().takeHostBytes(10, 1s), bytesOf("configured"));
    EXPECT_THAT(log.linesContaining("usb_configuration_initialize revision=diag-v3"),
                ::testing::ElementsAre(::testing::AllOf(
                    HasSubstr("config=5 interface=2 set_config_result=0 "),
                    HasSubstr("first_claim_result=-22 first_claim_win32=2 first_claim_detail=could not claim interface "
                              "2, invalid configuration 0 config_before_result=1 config_before_value=5 "
                              "descriptor_quicktime=true exact_serial=true"))));
    EXPECT_THAT(log.linesContaining("usb_configuration_initialize_result"),
                ::testing::ElementsAre(HasSubstr("second_claim_result=0 second_claim_win32=0 config_after_result=1 "
                                                 "config_after_value=5 config_before_value=5 forced_set_config=true")));
    EXPECT_THAT(log.linesContaining("libusb0_quicktime_open"),
                ::testing::ElementsAre(HasSubstr("claim=success configuration_initialized=true configuration=5 "
                                                 "interface=2 exact_serial=true alt=0 bulk_in=134 bulk_out=6")));
    EXPECT_THAT(log.linesContaining("usb_pipe_rebuild"),
                ::testing::ElementsAre(HasSubstr("usb_pipe_rebuild mode=alt0 default_enabled=true "
                                                 "reason=same_value_set_configuration_short_circuit")));
    EXPECT_THAT(log.linesContaining("usb_pipe_initialize"),
                ::testing::ElementsAre(HasSubstr("configuration=5 interface=2 alt=0 result=0 win32=0")));
    EXPECT_THAT(log.linesContaining("usb_open_verified"),
                ::testing::ElementsAre(HasSubstr("configuration_initialized=true reference_behavior=false")));
}

TEST_F(LibUsb0ConfigurationInitTest, TheReferenceBehaviourSkipsThePipeRebuild)
{
    auto& phone = unconfiguredPhone();
    platform::env::set("TAVRIN_USB_DIAG_PIPE_INIT", "reference");
    LogCapture log;
    LibUsb0Connection connection = LibUsb0Connection::open(targetOf(phone), options(true));
    platform::env::unset("TAVRIN_USB_DIAG_PIPE_INIT");
    EXPECT_THAT(log.linesContaining("usb_pipe_rebuild"), SizeIs(0));
    EXPECT_THAT(log.linesContaining("usb_pipe_initialize"), SizeIs(0));
    EXPECT_THAT(log.linesContaining("usb_open_verified"),
                ::testing::ElementsAre(HasSubstr("configuration_initialized=true reference_behavior=true")));
}

TEST_F(LibUsb0ConfigurationInitTest, TheClearHaltExperimentClearsBothEndpoints)
{
    auto& phone = unconfiguredPhone();
    platform::env::set("TAVRIN_USB_DIAG_PIPE_INIT", "clear-halt");
    LogCapture log;
    LibUsb0Connection connection = LibUsb0Connection::open(targetOf(phone), options(true));
    platform::env::unset("TAVRIN_USB_DIAG_PIPE_INIT");
    EXPECT_THAT(log.linesContaining("usb_diagnostic_experiment mode=clear-halt"),
                ::testing::ElementsAre(HasSubstr("endpoint=0x86 result=0 win32=0 default_enabled=false"),
                                       HasSubstr("endpoint=0x06 result=0 win32=0 default_enabled=false")));
}

TEST_F(LibUsb0ConnectionTest, AnAlternateSettingIsSelectedOnOpen)
{
    sim::UsbPhoneOptions phoneOptions;
    phoneOptions.captureSettings = {{2, 0, 0xFF, 0x2A, 0xFF, {}},
                                    {2, 1, 0xFF, 0x2A, 0xFF, {{0x86, 0x02, 512}, {0x06, 0x02, 512}}}};
    auto& phone = attachCapturePhone(phoneOptions);
    LogCapture log;
    LibUsb0Connection connection = LibUsb0Connection::open(targetOf(phone), options());
    EXPECT_EQ(connection.quickTimeInterface().alternateSetting, 1);
    EXPECT_THAT(log.linesContaining("usb_pipe_initialize"),
                ::testing::ElementsAre(HasSubstr("alt=1 result=0 win32=0 elapsed_ms=0 detail=ok forced_pipe_rebuild=false")));
    connection.write(bytesOf("alt"), 100);
    EXPECT_EQ(phone.stream().takeHostBytes(3, 1s), bytesOf("alt"));
}

TEST_F(LibUsb0ConnectionTest, KickResetAndRelease)
{
    auto& phone = attachCapturePhone();
    LibUsb0Connection connection = LibUsb0Connection::open(targetOf(phone), options());
    LogCapture log;
    connection.controlKick();
    EXPECT_EQ(phone.kicks(), 1);
    EXPECT_THAT(log.linesContaining("usb_control_kick"),
                ::testing::ElementsAre(HasSubstr("usb_control_kick device_fp=" + anonymizeForLog(phone.serial()) +
                                                 " topology=" + phone.topologyIdentity() + " result=0 win32=0")));
    connection.resetEndpoints();
    EXPECT_THAT(log.linesContaining("usb_endpoint_reset"),
                ::testing::ElementsAre(HasSubstr("configuration=5 interface=2 endpoint=134 result=0 win32=0 detail=ok"),
                                       HasSubstr("endpoint=6 result=0 win32=0 detail=ok")));
    EXPECT_TRUE(connection.releaseForRestore());
    EXPECT_TRUE(connection.isOpen());
    EXPECT_EQ(phone.activationRequests(), (std::vector<std::uint16_t>{0}));
    ASSERT_TRUE(phone.waitForEnumerations(2, 2s));
    EXPECT_FALSE(phone.inCaptureMode());
    connection.close();
    EXPECT_EQ(failureOf([&] { connection.releaseForRestore(); }),
              "cannot restore normal USB configuration: QuickTime handle is closed");
    connection.controlKick();
    connection.resetEndpoints();
}

TEST_F(LibUsb0ConnectionTest, AMoveTransfersTheConnectionAndCloseIsRepeatable)
{
    auto& phone = attachCapturePhone();
    LibUsb0Connection first = LibUsb0Connection::open(targetOf(phone), options());
    std::array<std::uint8_t, 16> buffer{};
    first.read(buffer, 1);
    LibUsb0Connection second = std::move(first);
    EXPECT_FALSE(first.isOpen());
    EXPECT_EQ(second.readTimeouts(), 0u);
    first.close();
    EXPECT_EQ(transport::lookupOpenDeviceSerial(phone.topologyIdentity()), phone.serial());
    second.close();
    second.close();
    EXPECT_EQ(transport::lookupOpenDeviceSerial(phone.topologyIdentity()), "");
}

} // namespace
} // namespace tavrin::test
