/*
 * Answers from the frame's own state without changing it, and logs only for a GPU-only frame with
 * a nonzero handle.
 */
#include "media/CpuFrameMaterializer.h"

#include "log/DiagnosticLog.h"

#include <atomic>

namespace media {

bool materializeCpuFrame(DecodedFrame& frame) noexcept
{
    if (frame.hasCpuPlanes())
        return true;
    if (!frame.sharedTexture || frame.sharedTexture->sharedHandle == 0)
        return false;
    static std::atomic<bool> reported{false};
    // exchange returns the old value, so among several threads just one sees false and logs.
    if (!reported.exchange(true))
        diagnostics::log("media materialize_cpu_frame result=unavailable reason=no_gpu_readback_device");
    return false;
}

} // namespace media
