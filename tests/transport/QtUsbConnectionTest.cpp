/*
 * Drives a QtUsbConnection against a simulated phone, from opening through reads, writes and
 * faults to release, close and move. The fixture sets up the bus and then a libusb context for
 * each test; a test attaches a phone, opens a connection by serial and uses phone.stream() as the
 * device's end of the pipes. Failures are compared by their exact text through failureOf. An open
 * connection also holds an entry in the open-device registry, which some tests read to see who
 * owns the port.
 */
#include "SimulatedPhoneFixture.h"

#include "transport/LibusbContext.h"
#include "transport/LibusbSelection.h"
#include "transport/OpenDeviceRegistry.h"
#include "transport/QtUsbConnection.h"
#include "transport/UsbError.h"

#include <gtest/gtest.h>

#include <array>
#include <future>
#include <optional>
#include <thread>

namespace tavrin::test {
namespace {

using transport::LibusbContext;
using transport::QtUsbConnection;
using transport::UsbCaptureTarget;
using transport::UsbError;
using namespace std::chrono_literals;

class QtUsbConnectionTest : public SimulatedPhoneTest {
protected:
    // Names the phone by serial alone, so the target stays valid after the phone enumerates again.
    static UsbCaptureTarget targetOf(const sim::SimulatedUsbPhone& phone) { return {phone.serial(), "", 0, 0}; }

    void SetUp() override
    {
        SimulatedPhoneTest::SetUp();
        context_ = std::make_unique<LibusbContext>(false);
    }
    void TearDown() override
    {
        // The context must go before the base class takes the simulated bus down, the reverse of
        // SetUp. Left to the member's destructor, it would be released only after TearDown had
        // finished.
        context_.reset();
        SimulatedPhoneTest::TearDown();
    }
    // The pointer is borrowed from context_ and is valid only between SetUp and TearDown.
    libusb_context* context() const { return context_->context(); }

    // Created after the bus, so that its hot-plug monitor watches the simulated one.
    std::unique_ptr<LibusbContext> context_;
};

// Copies the first count bytes of the buffer, where count is the result of a read and must not
// exceed 4096. The cast is there because iterator offsets are signed.
std::vector<std::uint8_t> received(const std::array<std::uint8_t, 4096>& buffer, std::size_t count)
{
    return {buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count)};
}

TEST_F(QtUsbConnectionTest, ExchangesBytesBothWaysOnTheCaptureInterface)
{
    auto& phone = attachCapturePhone();
    QtUsbConnection connection = QtUsbConnection::open(context(), targetOf(phone));
    EXPECT_EQ(connection.quickTimeInterface().inEndpoint, sim::kCaptureInEndpoint);
    EXPECT_EQ(connection.quickTimeInterface().outEndpoint, sim::kCaptureOutEndpoint);
    EXPECT_TRUE(connection.registered());
    EXPECT_EQ(connection.topology(), phone.portPath());

    const auto request = bytesOf("host says hello");
    connection.write(request, 1000);
    EXPECT_EQ(phone.stream().takeHostBytes(request.size(), 1s), request);

    const auto reply = bytesOf("phone answers");
    phone.stream().pushDeviceBytes(reply);
    std::array<std::uint8_t, 4096> buffer{};
    // The buffer is bound by reference, so read has filled it before received copies from it,
    // whichever argument is evaluated first.
    EXPECT_EQ(received(buffer, connection.read(buffer, 1000)), reply);
}

TEST_F(QtUsbConnectionTest, AReadTimeOutIsAReadOfNothing)
{
    auto& phone = attachCapturePhone();
    QtUsbConnection connection = QtUsbConnection::open(context(), targetOf(phone));
    std::array<std::uint8_t, 4096> buffer{};
    // Each time-out must give 0 and not throw. Repeating it checks that an expired read leaves
    // nothing behind that would disturb the real one below.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(connection.read(buffer, 5), 0u);

    phone.stream().pushDeviceBytes(bytesOf("after the quiet"));
    EXPECT_EQ(received(buffer, connection.read(buffer, 1000)), bytesOf("after the quiet"));
}

TEST_F(QtUsbConnectionTest, AReadThatTimesOutMidTransferReturnsWhatArrived)
{
    auto& phone = attachCapturePhone();
    QtUsbConnection connection = QtUsbConnection::open(context(), targetOf(phone));
    // Two whole packets leave the transfer open until the time-out.
    const std::vector<std::uint8_t> twoPackets(1024, 0x42);
    phone.stream().pushDeviceBytes(twoPackets);
    std::array<std::uint8_t, 4096> buffer{};
    // Packets are 512 bytes, so 1024 bytes end with no short packet and do not fill the 4096-byte
    // buffer. The time-out ends the transfer instead, and the bytes already received must be
    // returned, not dropped.
    EXPECT_EQ(received(buffer, connection.read(buffer, 50)), twoPackets);
}

TEST_F(QtUsbConnectionTest, AWriteTheDeviceTakesInPiecesCompletes)
{
    auto& phone = attachCapturePhone();
    // At most 100 bytes are taken at a time, so the 1000-byte payload needs at least ten pieces
    // and write has to carry on from where the last one stopped.
    phone.stream().setWriteAcceptLimit(100);
    QtUsbConnection connection = QtUsbConnection::open(context(), targetOf(phone));
    std::vector<std::uint8_t> payload(1000);
    // Values wrap at 256, so index 300 holds 44. As 100 is not a multiple of 256, a piece sent
    // twice or out of order would show up in the comparison.
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<std::uint8_t>(i);
    connection.write(payload, 1000);
    EXPECT_EQ(phone.stream().takeHostBytes(payload.size(), 1s), payload);
}

TEST_F(QtUsbConnectionTest, InvalidArgumentsAreRefused)
{
    auto& phone = attachCapturePhone();
    QtUsbConnection connection = QtUsbConnection::open(context(), targetOf(phone));
    std::array<std::uint8_t, 1> byte{};
    // An empty write is reported as a bad argument and not as a USB error.
    EXPECT_THROW(connection.write({}, 100), std::invalid_argument);
    EXPECT_EQ(failureOf([&] { connection.write({}, 100); }), "invalid QuickTime USB write");
    EXPECT_EQ(failureOf([&] { connection.read(std::span<std::uint8_t>(), 100); }), "invalid QuickTime USB read");
    connection.close();
    // The buffer is valid this time; a closed connection gives the same text as an empty buffer.
    EXPECT_EQ(failureOf([&] { connection.read(byte, 100); }), "invalid QuickTime USB read");
}

TEST_F(QtUsbConnectionTest, StalledPipesFailAndClearHaltsRecovers)
{
    auto& phone = attachCapturePhone();
    QtUsbConnection connection = QtUsbConnection::open(context(), targetOf(phone));
    sim::UsbPhoneFaults stalled;
    stalled.stallOut = true;
    phone.setFaults(stalled);
    EXPECT_EQ(failureOf([&] { connection.write(bytesOf("x"), 100); }),
              "QuickTime bulk write failed: LIBUSB_ERROR_PIPE (-9)");
    // The simulated fault is lifted first, then clearHalts resets the pipes, and the same write
    // that failed must now go through.
    phone.setFaults({});
    connection.clearHalts();
    connection.write(bytesOf("x"), 100);
    EXPECT_EQ(phone.stream().takeHostBytes(1, 1s), bytesOf("x"));
}

TEST_F(QtUsbConnectionTest, AnUnplugDuringAReadIsANoDeviceError)
{
    auto& phone = attachCapturePhone();
    QtUsbConnection connection = QtUsbConnection::open(context(), targetOf(phone));
    // The read blocks, so it runs on its own thread, and failureOf turns its exception into text
    // there. The future is declared after the connection and its destructor waits for the thread,
    // so the read ends before the connection is destroyed, even when an assertion returns early.
    auto reading = std::async(std::launch::async, [&] {
        std::array<std::uint8_t, 4096> buffer{};
        return failureOf([&] { connection.read(buffer, 5000); });
    });
    // Gives the other thread time to get into its transfer before the unplug.
    std::this_thread::sleep_for(30ms);
    phone.unplug();
    // The wait of 3 s is shorter than the read's own time-out of 5000 ms, so a result in time
    // shows that the unplug ended the read.
    ASSERT_EQ(reading.wait_for(3s), std::future_status::ready);
    EXPECT_EQ(reading.get(), "QuickTime bulk read failed: LIBUSB_ERROR_NO_DEVICE (-4)");
    EXPECT_EQ(failureOf([&] { connection.write(bytesOf("x"), 100); }),
              "QuickTime bulk write failed: LIBUSB_ERROR_NO_DEVICE (-4)");
}

TEST_F(QtUsbConnectionTest, OpenFailsPlainlyWithoutADeviceOrItsCaptureInterface)
{
    auto& phone = attachPhone();
    EXPECT_EQ(failureOf([&] { QtUsbConnection::open(context(), {"00008030-000C1D2E3F405060", "", 0, 0}); }),
              "Apple USB device not found by serial or physical port");
    // This phone is found by its serial but is not in the capture configuration, so the failure
    // differs from that of an absent device.
    EXPECT_EQ(failureOf([&] { QtUsbConnection::open(context(), targetOf(phone)); }),
              "Apple device has no QuickTime 0x2A USB interface");
    // A failed open must leave no registry entry, or the port would still count as held by this
    // process.
    EXPECT_EQ(transport::lookupOpenDeviceSerial(phone.portPath()), "");
}

TEST_F(QtUsbConnectionTest, AnAlternateSettingIsSelectedOnOpen)
{
    sim::UsbPhoneOptions options;
    // Setting 0 has no endpoints and setting 1 carries the bulk pair, so open has to choose
    // setting 1 and activate it before bytes can flow.
    options.captureSettings = {{2, 0, 0xFF, 0x2A, 0xFF, {}},
                               {2, 1, 0xFF, 0x2A, 0xFF, {{0x86, 0x02, 512}, {0x06, 0x02, 512}}}};
    auto& phone = attachCapturePhone(options);
    QtUsbConnection connection = QtUsbConnection::open(context(), targetOf(phone));
    EXPECT_EQ(connection.quickTimeInterface().alternateSetting, 1);
    connection.write(bytesOf("alt"), 100);
    EXPECT_EQ(phone.stream().takeHostBytes(3, 1s), bytesOf("alt"));
}

TEST_F(QtUsbConnectionTest, HandshakeRecoveryKicksThePhone)
{
    auto& phone = attachCapturePhone();
    QtUsbConnection connection = QtUsbConnection::open(context(), targetOf(phone));
    connection.recoverHandshake();
    // One recovery must reach the phone as exactly one kick, which the simulated phone counts.
    EXPECT_EQ(phone.kicks(), 1);
}

TEST_F(QtUsbConnectionTest, ReleaseForRestoreAsksThePhoneToLeaveTheCaptureConfiguration)
{
    auto& phone = attachCapturePhone();
    QtUsbConnection connection = QtUsbConnection::open(context(), targetOf(phone));
    // Gives up the claim on the interface and sends the restore request, but keeps the handle
    // open.
    EXPECT_TRUE(connection.releaseForRestore());
    EXPECT_TRUE(connection.isOpen());
    // Unclaimed now: a second release only sends the request again.
    EXPECT_TRUE(connection.releaseForRestore());
    // Both releases sent the value 0, while activation sends 2.
    EXPECT_EQ(phone.activationRequests(), (std::vector<std::uint16_t>{0, 0}));
    ASSERT_TRUE(phone.waitForEnumerations(2, 2s));
    EXPECT_FALSE(phone.inCaptureMode());
    connection.close();
    EXPECT_EQ(failureOf([&] { connection.releaseForRestore(); }),
              "cannot restore normal USB configuration: QuickTime handle is closed");
    // On a closed connection these two calls return quietly, unlike releaseForRestore; an
    // exception from either would fail the test.
    connection.clearHalts();
    connection.recoverHandshake();
}

TEST_F(QtUsbConnectionTest, ActivationBringsThePhoneBackInConfigurationFive)
{
    auto& phone = attachPhone();
    const UsbCaptureTarget target = targetOf(phone);
    ASSERT_TRUE(transport::activateQuickTimeLibusb(context(), target));
    ASSERT_TRUE(phone.waitForEnumerations(2, 2s));
    EXPECT_TRUE(phone.inCaptureMode());
    EXPECT_EQ(phone.activeConfiguration(), 5);
    // The request carries 2 although the phone ends up in configuration 5, so this value must not
    // be taken for a configuration number.
    EXPECT_EQ(phone.activationRequests(), (std::vector<std::uint16_t>{2}));

    // The context learns of the re-enumerated phone through its hot-plug monitor, a moment later.
    std::optional<transport::UsbDeviceIdentity> identity;
    // Allows up to 200 attempts with pauses of 5 ms, about one second plus the time of the
    // lookups, and stops at the first match.
    for (int attempt = 0; attempt < 200 && !identity; ++attempt) {
        // Demanding the capture interface keeps the loop from accepting the phone as it was in
        // configuration 4.
        identity = transport::inspectLibusbDevice(context(), target, true);
        if (!identity)
            std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->activeConfiguration, 5);
    QtUsbConnection connection = QtUsbConnection::open(context(), target);
    EXPECT_EQ(connection.quickTimeInterface().configurationValue, 5);

    connection.close();
    EXPECT_TRUE(transport::deactivateQuickTimeLibusb(context(), target));
    // The third enumeration follows the attach and the activation, and it brings the phone back to
    // configuration 4.
    ASSERT_TRUE(phone.waitForEnumerations(3, 2s));
    EXPECT_EQ(phone.activeConfiguration(), 4);
}

TEST_F(QtUsbConnectionTest, AnActivationThePhoneIgnoresChangesNothing)
{
    sim::UsbPhoneOptions options;
    options.faults.ignoreActivation = true;
    auto& phone = attachPhone(options);
    // True means that the request was sent, not that the phone obeyed. A caller has to wait for
    // the re-enumeration to know that the switch took place.
    ASSERT_TRUE(transport::activateQuickTimeLibusb(context(), targetOf(phone)));
    // This wait is expected to run out, so the test takes at least 100 ms when it passes.
    EXPECT_FALSE(phone.waitForEnumerations(2, 100ms));
    EXPECT_FALSE(phone.inCaptureMode());
}

TEST_F(QtUsbConnectionTest, DeactivationOfAMissingPhoneFails)
{
    EXPECT_EQ(failureOf([&] { transport::deactivateQuickTimeLibusb(context(), {"missing", "", 0, 0}); }),
              "Apple USB device not found by serial or physical port");
}

TEST_F(QtUsbConnectionTest, AMoveTransfersTheConnectionAndItsRegistration)
{
    auto& phone = attachCapturePhone();
    QtUsbConnection first = QtUsbConnection::open(context(), targetOf(phone));
    // The handle and the registry entry pass to the new object, and the old one is left closed and
    // unregistered.
    QtUsbConnection second = std::move(first);
    EXPECT_FALSE(first.isOpen());
    EXPECT_FALSE(first.registered());
    EXPECT_TRUE(second.isOpen());
    // Closing the moved-from object must not remove the entry that second now owns.
    first.close();
    EXPECT_EQ(transport::lookupOpenDeviceSerial(phone.portPath()), phone.serial());
    second.close();
    // A repeated close must do nothing, so that it neither throws nor releases the port twice.
    second.close();
    EXPECT_EQ(transport::lookupOpenDeviceSerial(phone.portPath()), "");
}

} // namespace
} // namespace tavrin::test
