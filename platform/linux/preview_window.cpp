#include "platform/preview_window.h"

#include "x11_connection.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <mutex>
#include <stdexcept>
#include <string>

namespace platform {
namespace {

constexpr int compositedDepth = 32;

bool readAttributes(Display* display, Window window, XWindowAttributes& attributes)
{
    const Status status = XGetWindowAttributes(display, window, &attributes);
    return x11::syncAndTakeError(display) == Success && status != 0;
}

std::optional<WindowStyles> readStyles(Display* display, Window window)
{
    XWindowAttributes attributes{};
    if (!readAttributes(display, window, attributes))
        return std::nullopt;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    const Status status = XQueryTree(display, window, &root, &parent, &children, &count);
    if (children != nullptr)
        XFree(children);
    if (x11::syncAndTakeError(display) != Success || status == 0)
        return std::nullopt;
    WindowStyles styles;
    if (parent != root)
        styles.style |= windowStyleChild;
    else if (attributes.depth == compositedDepth)
        styles.exStyle |= windowExStyleNoRedirectionBitmap;
    return styles;
}

// One connection for the host's questions, shared by every thread that asks.
struct QueryConnection {
    std::mutex mutex;
    Display* display = nullptr;
    bool opened = false;

    Display* get()
    {
        if (!opened) {
            display = x11::openConnection();
            opened = display != nullptr;
        }
        return display;
    }
};

QueryConnection& queries()
{
    static auto* instance = new QueryConnection;
    return *instance;
}

class X11PreviewWindow final : public PreviewWindow {
public:
    X11PreviewWindow(Display* display, WindowHandle window) : display_(display), window_(window) {}
    ~X11PreviewWindow() override { x11::closeConnection(display_); }

    WindowHandle handle() const override { return window_; }

    bool exists() override
    {
        XWindowAttributes attributes{};
        return readAttributes(display_, xid(), attributes);
    }

    std::optional<WindowSize> clientSize() override
    {
        XWindowAttributes attributes{};
        if (!readAttributes(display_, xid(), attributes))
            return std::nullopt;
        return WindowSize{static_cast<std::uint32_t>(attributes.width),
                          static_cast<std::uint32_t>(attributes.height)};
    }

    bool viewable() override
    {
        XWindowAttributes attributes{};
        return readAttributes(display_, xid(), attributes) && attributes.map_state == IsViewable;
    }

    bool maximised() override
    {
        const Atom state = XInternAtom(display_, "_NET_WM_STATE", True);
        const Atom vertical = XInternAtom(display_, "_NET_WM_STATE_MAXIMIZED_VERT", True);
        const Atom horizontal = XInternAtom(display_, "_NET_WM_STATE_MAXIMIZED_HORZ", True);
        if (state == None || vertical == None || horizontal == None)
            return false;
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        const int status = XGetWindowProperty(display_, xid(), state, 0, 64, False, XA_ATOM, &type,
                                              &format, &count, &remaining, &data);
        bool vert = false;
        bool horz = false;
        if (status == Success && data != nullptr && format == 32) {
            const auto* atoms = reinterpret_cast<const Atom*>(data);
            for (unsigned long i = 0; i < count; ++i) {
                vert = vert || atoms[i] == vertical;
                horz = horz || atoms[i] == horizontal;
            }
        }
        if (data != nullptr)
            XFree(data);
        x11::syncAndTakeError(display_);
        return vert && horz;
    }

    bool hasProperty(std::string_view name) override
    {
        const std::string text(name);
        const Atom atom = XInternAtom(display_, text.c_str(), True);
        if (atom == None)
            return false;
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        const int status = XGetWindowProperty(display_, xid(), atom, 0, 0, False, AnyPropertyType,
                                              &type, &format, &count, &remaining, &data);
        if (data != nullptr)
            XFree(data);
        return x11::syncAndTakeError(display_) == Success && status == Success && type != None;
    }

    WindowStyles styles() override { return readStyles(display_, xid()).value_or(WindowStyles{}); }

    std::uint64_t monitor() override
    {
        XWindowAttributes attributes{};
        if (!readAttributes(display_, xid(), attributes) || attributes.screen == nullptr)
            return 0;
        return static_cast<std::uint64_t>(XScreenNumberOfScreen(attributes.screen)) + 1;
    }

    void setOpacity(float opacity) override
    {
        const Atom atom = XInternAtom(display_, "_NET_WM_WINDOW_OPACITY", False);
        const auto value = static_cast<unsigned long>(static_cast<double>(opacity) * 0xFFFFFFFFu);
        XChangeProperty(display_, xid(), atom, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&value), 1);
        x11::syncAndTakeError(display_);
    }

private:
    Window xid() const { return static_cast<Window>(window_); }

    Display* display_;
    WindowHandle window_;
};

} // namespace

bool isWindow(WindowHandle window)
{
    return window != 0 && windowStyles(window).has_value();
}

std::optional<WindowStyles> windowStyles(WindowHandle window)
{
    if (window == 0)
        return std::nullopt;
    QueryConnection& connection = queries();
    std::lock_guard lock(connection.mutex);
    Display* display = connection.get();
    if (display == nullptr)
        return std::nullopt;
    return readStyles(display, static_cast<Window>(window));
}

std::unique_ptr<PreviewWindow> PreviewWindow::open(WindowHandle window)
{
    Display* display = x11::openConnection();
    if (display == nullptr)
        throw std::runtime_error("XOpenDisplay failed: no display");
    auto opened = std::make_unique<X11PreviewWindow>(display, window);
    if (window == 0 || !opened->exists())
        throw std::runtime_error("preview window does not exist");
    return opened;
}

} // namespace platform
