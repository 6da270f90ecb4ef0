/*
 * Answers display queries without keeping state: the outputs always count as current, renewing
 * succeeds without doing anything, and advancedColor reports Sdr for a nonzero monitor and Unknown
 * for 0.
 */
#include "platform/display_outputs.h"

namespace platform {
namespace {

class X11DisplayOutputs final : public DisplayOutputs {
public:
    std::uint64_t monitorFromWindow(PreviewWindow& window) override { return window.monitor(); }
    bool isCurrent() override { return true; }
    bool renew() override { return true; }

    AdvancedColor advancedColor(PreviewWindow&, std::uint64_t monitor) override
    {
        return monitor == 0 ? AdvancedColor::Unknown : AdvancedColor::Sdr;
    }
};

} // namespace

std::unique_ptr<DisplayOutputs> systemDisplayOutputs()
{
    return std::make_unique<X11DisplayOutputs>();
}

} // namespace platform
