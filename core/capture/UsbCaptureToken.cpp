/*
 * Implements a one-holder token on an atomic byte, with separate flags that record who must give
 * it back.
 */
#include "capture/UsbCaptureToken.h"

#include <cstdint>

namespace capture {
namespace {

// 1 free, 0 taken. Waiters sleep on the byte's address and one is woken per release.
std::atomic<std::uint8_t> usbCaptureToken{1};
std::atomic<bool> refreshHoldsToken{false};

void takeToken()
{
    // A wake-up does not hand over the token: another thread may take it first, so the exchange is
    // tried again. Exchanging 0 into a taken token changes nothing.
    while (usbCaptureToken.exchange(0) != 1)
        usbCaptureToken.wait(0);
}

void giveTokenBack()
{
    usbCaptureToken.store(1);
    usbCaptureToken.notify_one();
}

} // namespace

void acquireUsbCaptureToken(std::atomic<bool>& held)
{
    if (held.load())
        return;
    takeToken();
    held.store(true);
}

void releaseUsbCaptureToken(std::atomic<bool>& held)
{
    // The swap lets just one of several releases through, so a repeated one cannot free a token
    // that someone else has since taken.
    if (held.exchange(false))
        giveTokenBack();
}

void acquireUsbTokenForCapture()
{
    takeToken();
}

void releaseUsbTokenAfterCapture()
{
    giveTokenBack();
}

bool tryAcquireUsbTokenForRefresh()
{
    if (usbCaptureToken.exchange(0) != 1)
        return false;
    refreshHoldsToken.store(true);
    return true;
}

void releaseUsbTokenAfterRefresh()
{
    if (refreshHoldsToken.exchange(false))
        giveTokenBack();
}

} // namespace capture
