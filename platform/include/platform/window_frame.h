#pragma once
// A top-level window's native frame: its colours (border, title bar, title text), its thickness,
// and its place in the stacking order.
//
// Colours are 0x00BBGGRR words (red in the lowest byte). A desktop that cannot draw the frame in
// the given colours keeps its own look; nothing is reported either way.
//
// On X11 no protocol lets a client colour the frame its window manager draws. The window carries
// the GTK theme hint instead ("dark" or "light", after `darkCaption`), which window managers that
// follow GTK themes use for the title bar; other window managers ignore it.
#include "platform/window_handle.h"

#include <cstdint>
#include <optional>

namespace platform {

struct WindowFrameColours {
    std::uint32_t border = 0;
    std::uint32_t caption = 0;
    std::uint32_t captionText = 0;
    // The caption colour is dark (the caption text is light).
    bool darkCaption = false;
};

void setWindowFrameColours(WindowHandle window, const WindowFrameColours& colours);

struct FrameExtents {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// Puts a top-level window above its siblings now. The request leaves at once on a connection of
// its own: a toolkit that buffers its requests until its next event would hold it back.
void raiseWindow(WindowHandle window);

// The thickness of the frame the desktop draws around a top-level window, or will draw once the
// window is shown: a window that is not framed yet gets the desktop's estimate. Nothing when the
// desktop gives no answer within a fraction of a second (or offers no such answer at all).
std::optional<FrameExtents> frameExtents(WindowHandle window);

} // namespace platform
