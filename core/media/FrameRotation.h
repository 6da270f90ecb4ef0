#pragma once
// Quarter-turn rotation of decoded frames, clockwise, as the video worker applies the phone's
// orientation before it publishes a frame.
#include "media/DecodedFrame.h"

#include <cstddef>
#include <cstdint>

namespace media {

// Rotates the frame in place. False (frame untouched) when it is unusable or the result would
// exceed the size limits; 0 or 4 turns change nothing.
bool rotateFrame(DecodedFrame& frame, uint32_t quarterTurns);

// Copies every sample (x, y) of a width × height plane to its rotated place in the destination.
void rotatePlane(uint32_t quarterTurns, const uint8_t* source, uint8_t* destination, uint32_t width,
                 uint32_t height, size_t sourceStride, size_t destinationStride, uint32_t bytesPerSample);

} // namespace media
