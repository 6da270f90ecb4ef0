#include "platform/window_frame.h"

#include "x11_connection.h"

#include <X11/Xatom.h>

#include <chrono>
#include <poll.h>
#include <string_view>

namespace platform {
namespace {

// A window manager that announced the request answers it at once; this only bounds a broken one.
constexpr auto estimateLimit = std::chrono::milliseconds(500);

class Connection {
public:
    Connection() : display_(x11::openConnection()) {}
    ~Connection() { x11::closeConnection(display_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Display* get() const { return display_; }
    Atom atom(const char* name) const { return XInternAtom(display_, name, False); }

private:
    Display* display_;
};

std::optional<FrameExtents> readExtents(const Connection& x, Window window, Atom property)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(x.get(), window, property, 0, 4, False, XA_CARDINAL, &type, &format, &count,
                                          &remaining, &data);
    std::optional<FrameExtents> extents;
    if (status == Success && type == XA_CARDINAL && format == 32 && count == 4) {
        // Xlib hands 32-bit items as longs; the order is left, right, top, bottom.
        const auto* values = reinterpret_cast<const long*>(data);
        extents = FrameExtents{static_cast<int>(values[0]), static_cast<int>(values[2]), static_cast<int>(values[1]),
                               static_cast<int>(values[3])};
    }
    if (data != nullptr)
        XFree(data);
    if (x11::syncAndTakeError(x.get()) != Success)
        return std::nullopt;
    return extents;
}

bool windowManagerSupports(const Connection& x, Atom feature)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(x.get(), DefaultRootWindow(x.get()), x.atom("_NET_SUPPORTED"), 0, 4096,
                                          False, XA_ATOM, &type, &format, &count, &remaining, &data);
    bool supported = false;
    if (status == Success && type == XA_ATOM && format == 32) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count && !supported; ++i)
            supported = atoms[i] == feature;
    }
    if (data != nullptr)
        XFree(data);
    return supported;
}

// Waits for the window manager to set the property on the window, up to the limit.
bool waitForProperty(const Connection& x, Window window, Atom property)
{
    const auto deadline = std::chrono::steady_clock::now() + estimateLimit;
    while (true) {
        XEvent event;
        while (XCheckTypedWindowEvent(x.get(), window, PropertyNotify, &event)) {
            if (event.xproperty.atom == property && event.xproperty.state == PropertyNewValue)
                return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd wait{ConnectionNumber(x.get()), POLLIN, 0};
        poll(&wait, 1, static_cast<int>(left.count()));
        XEventsQueued(x.get(), QueuedAfterReading);
    }
}

} // namespace

void setWindowFrameColours(WindowHandle window, const WindowFrameColours& colours)
{
    if (window == 0)
        return;
    const Connection x;
    if (x.get() == nullptr)
        return;
    const std::string_view variant = colours.darkCaption ? "dark" : "light";
    XChangeProperty(x.get(), static_cast<Window>(window), x.atom("_GTK_THEME_VARIANT"), x.atom("UTF8_STRING"), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(variant.data()),
                    static_cast<int>(variant.size()));
    // A window destroyed meanwhile fails the request; the frame then has nothing to keep.
    x11::syncAndTakeError(x.get());
}

void raiseWindow(WindowHandle window)
{
    if (window == 0)
        return;
    const Connection x;
    if (x.get() == nullptr)
        return;
    // Under a window manager this reaches it as a restack request of the window.
    XRaiseWindow(x.get(), static_cast<Window>(window));
    x11::syncAndTakeError(x.get());
}

std::optional<FrameExtents> frameExtents(WindowHandle window)
{
    if (window == 0)
        return std::nullopt;
    const Connection x;
    if (x.get() == nullptr)
        return std::nullopt;
    const auto xid = static_cast<Window>(window);
    const Atom property = x.atom("_NET_FRAME_EXTENTS");
    if (auto known = readExtents(x, xid, property))
        return known;
    const Atom request = x.atom("_NET_REQUEST_FRAME_EXTENTS");
    if (!windowManagerSupports(x, request))
        return std::nullopt;
    // Listen before asking, so the answer cannot come in between.
    XSelectInput(x.get(), xid, PropertyChangeMask);
    if (auto framedMeanwhile = readExtents(x, xid, property))
        return framedMeanwhile;
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = xid;
    message.xclient.message_type = request;
    message.xclient.format = 32;
    XSendEvent(x.get(), DefaultRootWindow(x.get()), False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
    if (x11::syncAndTakeError(x.get()) != Success)
        return std::nullopt;
    if (!waitForProperty(x, xid, property))
        return std::nullopt;
    return readExtents(x, xid, property);
}

} // namespace platform
