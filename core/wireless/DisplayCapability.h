#pragma once
// Which display profiles the wireless receiver offers to senders.
#include <cstdint>

namespace capture {

// Square panels of the model catalogue at 60 fps, the fixed large and full-HD profiles at 60,
// and the small profiles at 30.
bool isSupportedDisplayCapability(std::uint32_t width, std::uint32_t height, std::uint32_t fps);

} // namespace capture
