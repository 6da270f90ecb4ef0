#pragma once
// A host window that the core draws a preview into. On this platform a window handle carries an
// X11 window id. The free functions answer a host's questions from any thread; a PreviewWindow is
// one renderer's own connection to the window and is used by one thread at a time.
#include "platform/window_handle.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace platform {

// Style words in the form the C interface reports them. A child window (one whose parent is not
// the root) carries windowStyleChild; a top-level window with an alpha channel that the desktop
// composites carries windowExStyleNoRedirectionBitmap.
inline constexpr std::uint32_t windowStyleChild = 0x40000000u;
inline constexpr std::uint32_t windowExStyleNoRedirectionBitmap = 0x00200000u;

struct WindowStyles {
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
};

struct WindowSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

bool isWindow(WindowHandle window);
std::optional<WindowStyles> windowStyles(WindowHandle window);

class PreviewWindow {
public:
    // Throws std::runtime_error when the display cannot be reached or the window does not exist.
    static std::unique_ptr<PreviewWindow> open(WindowHandle window);
    virtual ~PreviewWindow() = default;

    virtual WindowHandle handle() const = 0;
    virtual bool exists() = 0;
    virtual std::optional<WindowSize> clientSize() = 0;
    // False while the window is unmapped or hidden: nothing drawn there would be seen.
    virtual bool viewable() = 0;
    virtual bool maximised() = 0;
    virtual bool hasProperty(std::string_view name) = 0;
    virtual WindowStyles styles() = 0;
    // The monitor the window is on, as a number that tells monitors apart; 0 when none.
    virtual std::uint64_t monitor() = 0;
    // The desktop's opacity for the whole window (a compositing desktop applies it).
    virtual void setOpacity(float opacity) = 0;
};

} // namespace platform
