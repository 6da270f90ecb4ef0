#pragma once
// The monitors a preview window can be on, and whether each runs in an HDR mode.
#include "platform/preview_window.h"

#include <cstdint>
#include <memory>

namespace platform {

enum class AdvancedColor : std::uint8_t { Unknown = 0, Sdr = 1, Hdr = 2 };

class DisplayOutputs {
public:
    virtual ~DisplayOutputs() = default;
    virtual std::uint64_t monitorFromWindow(PreviewWindow& window) = 0; // 0: none
    // False when the list of outputs was replaced since it was read (renew to read it again).
    virtual bool isCurrent() = 0;
    virtual bool renew() = 0;
    virtual AdvancedColor advancedColor(PreviewWindow& window, std::uint64_t monitor) = 0;
};

// The desktop's own outputs. X11 carries no advanced-colour state, so every monitor reads as SDR.
std::unique_ptr<DisplayOutputs> systemDisplayOutputs();

} // namespace platform
