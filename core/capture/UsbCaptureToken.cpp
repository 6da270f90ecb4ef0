#include "capture/UsbCaptureToken.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace capture {
namespace {

struct Token {
    std::mutex mutex;
    std::condition_variable released;
    bool heldByCapture = false;
    std::uint32_t refreshes = 0;
};

Token& token()
{
    static Token* instance = new Token;
    return *instance;
}

} // namespace

void acquireUsbTokenForCapture()
{
    auto& t = token();
    std::unique_lock lock(t.mutex);
    t.released.wait(lock, [&] { return !t.heldByCapture && t.refreshes == 0; });
    t.heldByCapture = true;
}

void releaseUsbTokenAfterCapture()
{
    auto& t = token();
    {
        std::lock_guard lock(t.mutex);
        t.heldByCapture = false;
    }
    t.released.notify_all();
}

bool tryAcquireUsbTokenForRefresh()
{
    auto& t = token();
    std::lock_guard lock(t.mutex);
    if (t.heldByCapture)
        return false;
    ++t.refreshes;
    return true;
}

void releaseUsbTokenAfterRefresh()
{
    auto& t = token();
    {
        std::lock_guard lock(t.mutex);
        if (t.refreshes == 0)
            return;
        --t.refreshes;
    }
    t.released.notify_all();
}

} // namespace capture
