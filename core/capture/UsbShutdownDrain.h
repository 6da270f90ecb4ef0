#pragma once
// The phone must be told to stop streaming before the USB connection goes away, or it keeps the
// screen-capture interface busy. The drain writes the stop messages, answers the phone until it
// has released both streams (or a deadline passes), sends the final stop, stops the orientation
// observer, prepares the configuration restore and closes the connection. It never throws.
namespace capture {

struct CaptureRunContext;

// Once per run; nothing without an open connection.
void shutdownUsb(CaptureRunContext& run) noexcept;

} // namespace capture
