#pragma once
// The BGRA copy of a decoded NV12 or P010 frame: every output pixel goes through the one colour
// rule of the media pipeline (media::ycbcrToDisplayRgb) and is rounded to bytes B, G, R, 255.
#include "media/DecodedFrame.h"

#include <cstdint>

namespace api {

struct BgraSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The frame's size with both limits 0; otherwise scaled down (never up) to fit the box,
// each side at least 1.
BgraSize fitBgraSize(std::uint32_t frameWidth, std::uint32_t frameHeight, std::uint32_t maxWidth,
                     std::uint32_t maxHeight);

// `output` holds frame.width × frame.height × 4 bytes. False when the frame's bytes cannot hold
// the picture its fields describe.
bool convertFrameToBgra(const media::DecodedFrame& frame, std::uint8_t* output);
// Nearest-sample scaling to exactly width × height; only output pixels are converted.
bool convertFrameToBgraScaled(const media::DecodedFrame& frame, std::uint8_t* output, std::uint32_t width,
                              std::uint32_t height);

// Some decoders start a stream with a few rows of pure green; those rows (at most 16) are cut
// from the top and the picture is closed with opaque black rows.
void repairGreenTopRows(std::uint8_t* bgra, std::uint32_t width, std::uint32_t height);

} // namespace api
