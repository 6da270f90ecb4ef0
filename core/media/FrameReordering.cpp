#include "media/FrameReordering.h"

#include "platform/environment.h"

namespace media {

bool frameReorderingAllowed()
{
    constexpr size_t valueBufferSize = 8; // the value and its terminator must fit
    const auto value = platform::env::get("TAVRIN_ALLOW_FRAME_REORDERING");
    if (!value || value->empty() || value->size() >= valueBufferSize)
        return false;
    const char first = value->front();
    return first == '1' || first == 'y' || first == 'Y';
}

} // namespace media
