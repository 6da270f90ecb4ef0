#pragma once
// The colours of a top-level window's native frame (border, title bar, title text). Colours are
// 0x00BBGGRR words (red in the lowest byte). A desktop that cannot draw the frame in the given
// colours keeps its own look; nothing is reported either way.
//
// On X11 no protocol lets a client colour the frame its window manager draws. The window carries
// the GTK theme hint instead ("dark" or "light", after `darkCaption`), which window managers that
// follow GTK themes use for the title bar; other window managers ignore it.
#include "platform/window_handle.h"

#include <cstdint>

namespace platform {

struct WindowFrameColours {
    std::uint32_t border = 0;
    std::uint32_t caption = 0;
    std::uint32_t captionText = 0;
    // The caption colour is dark (the caption text is light).
    bool darkCaption = false;
};

void setWindowFrameColours(WindowHandle window, const WindowFrameColours& colours);

} // namespace platform
