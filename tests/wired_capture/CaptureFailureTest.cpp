/*
 * Checks how an exception from the capture and the progress reached so far become a report of
 * kind, stage, code and message. The table covers the choice of kind, stage and code; the later
 * tests cover the question whether the device is still there, the suffix for an unconfirmed
 * restore, and texts that are not UTF-8. The progress supplies the defaults, and a USB error or a
 * known wording can override them.
 */
#include "capture/CaptureFailure.h"
#include "transport/UsbError.h"

#include <gtest/gtest.h>
#include <libusb.h>

#include <stdexcept>

namespace {

using capture::CaptureFailureKind;
using capture::CaptureFailureStage;
using capture::CaptureProgress;
namespace text = capture::failure_text;

// The codes of these constants all differ from each other and from libusb's small negative
// numbers, so the code in a report shows which source it came from.
const CaptureProgress kActivation{CaptureFailureKind::UsbConnection, CaptureFailureStage::UsbActivation, -2101};
const CaptureProgress kReenumeration{CaptureFailureKind::UsbConnection, CaptureFailureStage::DeviceReenumeration, -2102};
const CaptureProgress kOpen{CaptureFailureKind::UsbConnection, CaptureFailureStage::InterfaceOpen, -2103};
const CaptureProgress kHandshake{CaptureFailureKind::Timeout, CaptureFailureStage::QuickTimeHandshake, -2104};
const CaptureProgress kDecoding{CaptureFailureKind::VideoStream, CaptureFailureStage::Decoder, -2107};
const CaptureProgress kSilence{CaptureFailureKind::SystemClosed, CaptureFailureStage::VideoStream, -2109};
const CaptureProgress kGone{CaptureFailureKind::DeviceDisconnected, CaptureFailureStage::VideoStream, -2110};

// One row of the table: the error and progress go in, and kind, stage and code are expected out.
// The exception_ptr lets plain runtime errors and UsbError share one array without slicing.
struct ClassificationCase {
    const char* name;
    std::exception_ptr error;
    CaptureProgress progress;
    CaptureFailureKind kind;
    CaptureFailureStage stage;
    std::int32_t code;
};

std::exception_ptr runtime(const char* what)
{
    return std::make_exception_ptr(std::runtime_error(what));
}

// Builds the libusb-1.0 form of an error, which carries its code as a number. The libusb-0.1 rows
// use runtime() instead, where the code is at most part of the text.
std::exception_ptr usb(const char* operation, int code)
{
    return std::make_exception_ptr(transport::UsbError(operation, code));
}

TEST(CaptureFailure, ClassifiesByProgressTypeAndWords)
{
    // Rows built with usb() expect the libusb code, the others keep the progress code: at kOpen a
    // refused libusb_open reports LIBUSB_ERROR_ACCESS, while the libusb-0.1 claim failure stays at
    // -2103. A failed bulk transfer also moves the stage to VideoStream, even when the progress
    // stood at the handshake or the decoder.
    const ClassificationCase cases[] = {
        {"gone before start", runtime(text::kDisconnectedBeforeStart), kActivation, CaptureFailureKind::DeviceDisconnected,
         CaptureFailureStage::UsbActivation, -2101},
        {"activation rejected", runtime(text::kActivationRejected), kReenumeration, CaptureFailureKind::UsbConnection,
         CaptureFailureStage::DeviceReenumeration, -2102},
        {"no stable interface", runtime(text::kNoStableInterface), kReenumeration, CaptureFailureKind::UsbConnection,
         CaptureFailureStage::DeviceReenumeration, -2102},
        {"device not found at open", runtime("Apple USB device not found by serial or physical port"), kOpen,
         CaptureFailureKind::UsbConnection, CaptureFailureStage::InterfaceOpen, -2103},
        {"libusb open refused", usb("libusb_open", LIBUSB_ERROR_ACCESS), kOpen, CaptureFailureKind::UsbConnection,
         CaptureFailureStage::InterfaceOpen, LIBUSB_ERROR_ACCESS},
        {"claim on an unplugged phone", usb("libusb_claim_interface", LIBUSB_ERROR_NO_DEVICE), kOpen,
         CaptureFailureKind::DeviceDisconnected, CaptureFailureStage::InterfaceOpen, LIBUSB_ERROR_NO_DEVICE},
        {"libusb-0.1 open", runtime("open QuickTime USB interface: libusb0 claim failed"), kOpen,
         CaptureFailureKind::Driver, CaptureFailureStage::InterfaceOpen, -2103},
        {"no ping", runtime(text::kNoPing), kHandshake, CaptureFailureKind::Timeout,
         CaptureFailureStage::QuickTimeHandshake, -2104},
        // An unplug while streaming: libusb-1.0 names the missing device, which outranks the driver reading.
        {"unplug mid-stream", usb("QuickTime bulk read", LIBUSB_ERROR_NO_DEVICE), kDecoding,
         CaptureFailureKind::DeviceDisconnected, CaptureFailureStage::VideoStream, LIBUSB_ERROR_NO_DEVICE},
        {"bulk read I/O error", usb("QuickTime bulk read", LIBUSB_ERROR_IO), kDecoding, CaptureFailureKind::Driver,
         CaptureFailureStage::VideoStream, LIBUSB_ERROR_IO},
        {"bulk write pipe error", usb("QuickTime bulk write", LIBUSB_ERROR_PIPE), kHandshake, CaptureFailureKind::Driver,
         CaptureFailureStage::VideoStream, LIBUSB_ERROR_PIPE},
        {"libusb-0.1 bulk read", runtime("QuickTime bulk read: libusb0 error -5"), kDecoding, CaptureFailureKind::Driver,
         CaptureFailureStage::VideoStream, -2107},
        {"stream protocol error", runtime("invalid QuickTime USB packet length"), kDecoding,
         CaptureFailureKind::VideoStream, CaptureFailureStage::Decoder, -2107},
        {"worker failure", runtime("video decoder worker failed"), kDecoding, CaptureFailureKind::VideoStream,
         CaptureFailureStage::Decoder, -2107},
        {"system closed", runtime(text::kSystemClosed), kSilence, CaptureFailureKind::SystemClosed,
         CaptureFailureStage::VideoStream, -2109},
        {"disappeared", runtime(text::kDeviceDisappeared), kGone, CaptureFailureKind::DeviceDisconnected,
         CaptureFailureStage::VideoStream, -2110},
    };
    for (const ClassificationCase& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // Throwing and catching by reference keeps the dynamic type, so the classifier can
            // still tell a UsbError from a runtime_error.
            std::rethrow_exception(c.error);
        } catch (const std::exception& error) {
            // The true says that the restore was confirmed, so the message below has no suffix.
            const capture::CaptureFailureReport report = capture::classifyCaptureFailure(error, c.progress, true);
            EXPECT_EQ(report.kind, c.kind);
            EXPECT_EQ(report.stage, c.stage);
            EXPECT_EQ(report.errorCode, c.code);
            EXPECT_EQ(report.message, u"采集失败：" + capture::utf8ToWide(error.what()));
        }
    }
}

TEST(CaptureFailure, AFailedTransferOfADeviceThatLeftIsAnUnplug)
{
    const transport::UsbError inFlight("QuickTime bulk read", LIBUSB_ERROR_IO);
    bool asked = false;
    // Stands for the check whether the device has left. It answers yes and notes that it was
    // called.
    const auto gone = [&] {
        asked = true;
        return true;
    };
    // The same I/O error is Driver in the table, where no check is passed; the yes turns it into
    // an unplug.
    EXPECT_EQ(capture::classifyCaptureFailure(inFlight, kDecoding, true, gone).kind,
              CaptureFailureKind::DeviceDisconnected);
    EXPECT_TRUE(asked);
    EXPECT_EQ(capture::classifyCaptureFailure(inFlight, kDecoding, true, [] { return false; }).kind,
              CaptureFailureKind::Driver);
    // Only failed transfers ask.
    asked = false;
    // The check would again answer yes, so a classifier that asked too eagerly would be caught by
    // the flag.
    capture::classifyCaptureFailure(std::runtime_error(text::kNoPing), kHandshake, true, gone);
    EXPECT_FALSE(asked);
}

TEST(CaptureFailure, AnUnconfirmedRestoreIsAppendedToTheText)
{
    // With false the teardown sentence follows the error text after a semicolon. It is an
    // addition: the original cause must stay readable in front of it.
    const capture::CaptureFailureReport report =
        capture::classifyCaptureFailure(std::runtime_error(text::kNoPing), kHandshake, false);
    EXPECT_EQ(report.message,
              u"采集失败：QuickTime endpoint opened but iPhone sent no PING; keep the device unlocked; teardown released "
              u"application resources but could not confirm that the Apple USB device returned to its normal "
              u"configuration");
}

TEST(CaptureFailure, TextsThatAreNotUtf8BecomeUnknownError)
{
    // Empty text is valid and stays empty; it does not become the unknown error.
    EXPECT_EQ(capture::utf8ToWide(""), u"");
    // Neither byte can occur in UTF-8.
    EXPECT_EQ(capture::utf8ToWide("\xff\xfe"), u"未知错误");
    EXPECT_EQ(capture::utf8ToWide("投屏"), u"投屏");
    // One bad byte discards the whole text, including the readable words around it, and just the
    // prefix remains. The space after \xc0 also ends the hex escape, which would otherwise take in
    // any hex digits that follow.
    const capture::CaptureFailureReport report =
        capture::classifyCaptureFailure(std::runtime_error("bad \xc0 text"), kDecoding, true);
    EXPECT_EQ(report.message, u"采集失败：未知错误");
}

} // namespace
