#pragma once
// What a failure at the point the run has reached means: kept up to date by the run, read by
// the failure handler.
#include "capture/ICaptureSession.h"

#include <cstdint>

namespace capture {

struct CaptureProgress {
    CaptureFailureKind kind = CaptureFailureKind::UsbConnection;
    CaptureFailureStage stage = CaptureFailureStage::UsbActivation;
    std::int32_t code = -2101;
};

} // namespace capture
