#pragma once
#include "media/DecodedFrame.h"

namespace media {

// Makes sure the frame has CPU bytes. True at once for a frame that has them. A frame that
// lives only on the GPU cannot be read back on this platform (no decoder here produces one),
// so it gives false, as any failed read-back does. Never throws.
bool materializeCpuFrame(DecodedFrame& frame) noexcept;

} // namespace media
