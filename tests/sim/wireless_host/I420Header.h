/*
 * Derives a frame's plane layout from width and height alone, so FrameRound can cut its file by
 * the resulting payload length.
 */
#pragma once
// The header of a tightly packed I420 VideoFrame, as the host sends one.
#include "HubProtocol.h"

#include <string_view>

namespace tavrin::test {

inline HubMessageHeader i420FrameHeader(std::uint32_t width, std::uint32_t height, std::string_view deviceId = {},
                                        std::string_view remoteName = {})
{
    HubMessageHeader header = hub::makeHeader(HubMessageType::VideoFrame);
    hub::setText(header.deviceId, deviceId);
    hub::setText(header.remoteName, remoteName);
    header.width = width;
    header.height = height;
    header.pitchY = width;
    // Halves round up so odd sizes keep their last chroma column and row: 5x3 gives pitch 3 and
    // planes of 15, 6 and 6 bytes.
    header.pitchU = header.pitchV = (width + 1) / 2;
    header.planeYBytes = width * height;
    header.planeUBytes = header.planeVBytes = ((width + 1) / 2) * ((height + 1) / 2);
    // A 0x0 picture gives 0, which FrameRound::count() checks before dividing.
    header.payloadLength = header.planeYBytes + header.planeUBytes + header.planeVBytes;
    return header;
}

} // namespace tavrin::test
