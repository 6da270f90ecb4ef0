/*
 * Turns the exception that ended a capture into a kind, stage, code and user message. It starts
 * from the progress reached, then lets the exception's type and words override parts of it.
 */
#include "capture/CaptureFailure.h"
#include "text/Unicode.h"
#include "transport/UsbError.h"

namespace capture {

CaptureFailureReport classifyCaptureFailure(const std::exception& error, CaptureProgress progress,
                                            bool normalConfigurationObserved, const std::function<bool()>& deviceGone)
{
    std::string text = error.what();
    // Added before the word search below, so the suffix must not contain a searched word such as
    // "driver", or it would change the kind.
    if (!normalConfigurationObserved)
        text += failure_text::kRestoreUnconfirmedSuffix;

    CaptureFailureReport report{progress.kind, progress.stage, progress.code, {}};
    if (const auto* usb = dynamic_cast<const transport::UsbError*>(&error))
        report.errorCode = usb->code();
    const auto says = [&](std::string_view words) { return text.find(words) != std::string::npos; };
    const bool transferFailed = says("bulk read") || says("bulk write");
    // A "bulk read" error reported while deviceGone returns true ends as DeviceDisconnected, but
    // its stage stays VideoStream.
    if (transferFailed) {
        report.stage = CaptureFailureStage::VideoStream;
        report.kind = CaptureFailureKind::Driver;
    }
    // An unplug outranks the driver reading of a failed transfer.
    if (says("disconnected") || says("NO_DEVICE") || says("no device"))
        report.kind = CaptureFailureKind::DeviceDisconnected;
    else if (transferFailed && deviceGone && deviceGone())
        report.kind = CaptureFailureKind::DeviceDisconnected;
    else if (says("driver") || says("libusb0"))
        report.kind = CaptureFailureKind::Driver;

    const std::u16string wide = utf8ToWide(text);
    report.message.reserve(kCaptureFailedPrefix.size() + wide.size());
    report.message.append(kCaptureFailedPrefix).append(wide);
    return report;
}

std::u16string utf8ToWide(std::string_view utf8)
{
    if (utf8.empty())
        return {};
    // The conversion is strict: one bad sequence replaces the whole text with the fallback.
    if (std::optional<std::u16string> wide = text::utf8ToUtf16(utf8))
        return *wide;
    return u"未知错误";
}

} // namespace capture
