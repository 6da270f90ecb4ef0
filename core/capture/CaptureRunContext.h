#pragma once
// The locals of one capture run, shared by the activation and endpoint open, the stream loop,
// the fast reconnect and the failure handler. Its destructor is the run's scope rule: the abort
// hook goes first, then the connection (and its libusb context), then the teardown callbacks
// that are still armed: restore, success revocation, token release.
#include "capture/CaptureConnection.h"
#include "capture/CaptureProgress.h"
#include "capture/CaptureTeardownCallback.h"
#include "capture/ICaptureSession.h"
#include "capture/QuickTimePacketAssembler.h"
#include "capture/QuickTimeSession.h"
#include "capture/UsbConfigurationRestore.h"
#include "capture/UsbDisplayRequest.h"
#include "capture/UsbOrientationObserver.h"
#include "transport/LibusbContext.h"
#include "transport/UsbDeviceIdentity.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace capture {

class CaptureSession;

inline constexpr std::size_t CaptureReadBufferBytes = 1048576;

struct CaptureRunContext {
    explicit CaptureRunContext(CaptureSession& owner);
    ~CaptureRunContext();
    CaptureRunContext(const CaptureRunContext&) = delete;
    CaptureRunContext& operator=(const CaptureRunContext&) = delete;

    CaptureSession& session;
    std::string deviceFingerprint;
    std::uint32_t nativeWidth = 1206;
    std::uint32_t nativeHeight = 2622;
    bool isIpad = false;
    UsbDisplayRequest displayRequest;
    std::unique_ptr<QuickTimeSession> streamSession;
    QuickTimePacketAssembler assembler;
    std::vector<std::uint8_t> readBuffer;

    // The libusb-1.0 context outlives the connection opened through it.
    std::unique_ptr<transport::LibusbContext> usbContext;
    std::unique_ptr<CaptureConnection> connection;

    CaptureProgress progress;
    bool adopted = false;
    bool newlyActivated = false;
    bool nativeAirPlayMode = false;
    // The activation's copy of the capture target, kept for the restore.
    std::optional<transport::UsbCaptureTarget> restoreTarget;
    UsbRestoreRecord restore;
    UsbOrientationObserver orientationObserver;
    // Read by the teardown: the phone sent PING, ended mirroring by itself, the worker failed.
    bool pingReceived = false;
    bool systemClosed = false;
    bool videoWorkerFailed = false;
    bool shutdownDone = false;
    std::stop_token stopToken;

    CaptureTeardownCallback tokenRelease;
    CaptureTeardownCallback abortHookClear;
    CaptureTeardownCallback restoreCallback;
    CaptureTeardownCallback successRevocation;
};

} // namespace capture
