#pragma once
// Where the activation and endpoint open (CaptureRun.cpp) hands the run over. On entry to
// runCaptureLoop the session is in state 3 "已连接 QuickTime 端点，等待 PING", the connection is
// open, the abort hook set, the backend counted as a success, the progress triple is
// {Timeout, QuickTimeHandshake, -2104}, and the USB capture token is still held (tokenRelease
// gives it back after the first media sample). The loop owns the video worker, the handshake,
// streaming and the USB teardown; it returns when the run ends. Any exception that leaves
// activation, open or loop goes to handleCaptureRunFailure with the progress triple as last set.
#include "capture/CaptureRunContext.h"

#include <exception>
#include <stop_token>

namespace capture {

void runCaptureLoop(CaptureSession& session, CaptureRunContext& run, std::stop_token stop);
void handleCaptureRunFailure(CaptureSession& session, CaptureRunContext& run, std::exception_ptr failure) noexcept;

// Native AirPlay mode: true when the orientation observer started for this run.
bool startOrientationObserver(CaptureSession& session, CaptureRunContext& run, std::stop_token stop);

// The restore that the activation arms, one per backend; each is called at most once at
// teardown. The libusb-0.1 one serves an adopted configuration and one the run activated alike:
// only a run that activated it (newlyActivated) may keep a phone that never answered in it.
CaptureTeardownCallback makeLibusb1Restore(CaptureSession& session, CaptureRunContext& run, bool isUsbDk);
CaptureTeardownCallback makeLibusb0Restore(CaptureSession& session, CaptureRunContext& run);

} // namespace capture
