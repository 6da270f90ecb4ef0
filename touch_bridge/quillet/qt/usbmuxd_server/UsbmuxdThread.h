#pragma once
// Runs a UsbmuxdServer on an event loop of its own in the background thread "usbmuxd-server",
// so that synchronous callers can start and stop it. stop() may be called from any thread.
#include "qt/usbmuxd_server/UsbmuxdServer.h"

#include <chrono>
#include <memory>
#include <string>

namespace quillet {

struct UsbmuxdThreadLimits {
    std::chrono::steady_clock::duration startup = std::chrono::seconds(10);
    std::chrono::steady_clock::duration shutdown = std::chrono::seconds(5);
};

inline constexpr char kUsbmuxdServerThreadName[] = "usbmuxd-server";

class UsbmuxdThread {
public:
    UsbmuxdThread(std::shared_ptr<MuxDevice> mux, std::string serial, UsbmuxdServerSettings settings = {},
                  UsbmuxdThreadLimits limits = {});
    ~UsbmuxdThread();
    UsbmuxdThread(const UsbmuxdThread&) = delete;
    UsbmuxdThread& operator=(const UsbmuxdThread&) = delete;

    // The address ("127.0.0.1:<port>") once the server listens; throws MuxError or the failure
    // that ended the start.
    std::string start();
    // Returns once the thread ended; throws MuxError("capture usbmux server shutdown timed out").
    void stop();

    struct State;

private:
    std::shared_ptr<State> state_;
    UsbmuxdThreadLimits limits_;
};

} // namespace quillet
