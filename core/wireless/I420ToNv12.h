#pragma once
// The wireless host hands pictures over as I420 planes; sessions publish NV12.
#include "HubProtocol.h"

#include <cstdint>
#include <span>
#include <vector>

namespace capture {

// Checks the header's planes against the payload and writes the NV12 image (luma rows, then
// interleaved chroma rows, both `stride` = width rounded up to even). False when the planes are
// inconsistent or the image cannot be allocated; `out` is then unspecified.
bool convertI420ToNv12(const HubMessageHeader& header, std::span<const std::uint8_t> payload,
                       std::vector<std::uint8_t>& out, std::uint32_t& stride);

} // namespace capture
