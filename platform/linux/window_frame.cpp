#include "platform/window_frame.h"

#include "x11_connection.h"

#include <X11/Xatom.h>

#include <string_view>

namespace platform {

void setWindowFrameColours(WindowHandle window, const WindowFrameColours& colours)
{
    if (window == 0)
        return;
    Display* display = x11::openConnection();
    if (display == nullptr)
        return;
    const std::string_view variant = colours.darkCaption ? "dark" : "light";
    const Atom themeVariant = XInternAtom(display, "_GTK_THEME_VARIANT", False);
    const Atom utf8String = XInternAtom(display, "UTF8_STRING", False);
    XChangeProperty(display, static_cast<Window>(window), themeVariant, utf8String, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(variant.data()), static_cast<int>(variant.size()));
    // A window destroyed meanwhile fails the request; the frame then has nothing to keep.
    x11::syncAndTakeError(display);
    x11::closeConnection(display);
}

} // namespace platform
