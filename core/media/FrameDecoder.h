#pragma once
// One activated decoder of the candidate list: it takes whole access units in start-code form
// and hands out CPU frames. The video decoder owns exactly one at a time and replaces it with
// the next candidate when it fails.
#include "media/DecodedFrame.h"
#include "media/DecoderPolicy.h"
#include "media/FormatDescription.h"
#include "media/PixelFormat.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace media {

struct DecoderSetup {
    FormatDescription format;
    uint32_t frameRateNumerator = 60;
    uint32_t frameRateDenominator = 1;
    DecoderPolicy policy = DecoderPolicy::Auto;
    // Off: pictures leave in decoding order at once (phone streams carry no reordering).
    bool allowFrameReordering = false;
};

class FrameDecoder {
public:
    virtual ~FrameDecoder() = default;
    // Every failure is an exception derived from std::exception; the caller then moves on to
    // the next candidate. A decoder that refuses input while it has no picture to give fails.
    virtual std::vector<DecodedFrame> decode(std::span<const uint8_t> accessUnit, int64_t time, int64_t duration,
                                             bool keyframe) = 0;
    virtual PixelFormat outputFormat() const = 0;
    // A GPU decoding device is attached (its pictures are read back into CPU bytes).
    virtual bool deviceAttached() const = 0;
};

// One decoder to try. `hardware`: a decoder of a GPU device; `dxvaRequested`: the candidate
// asks for GPU acceleration (here VAAPI); `builtIn`: the decoder that always exists.
struct DecoderCandidate {
    std::string name;
    bool builtIn = false;
    bool hardware = false;
    bool dxvaRequested = false;
    std::function<std::unique_ptr<FrameDecoder>(const DecoderSetup&)> activate;
};

// Where candidates come from: the machine's GPU decoders and its software ones.
class DecoderCatalog {
public:
    virtual ~DecoderCatalog() = default;
    virtual std::vector<DecoderCandidate> hardwareCandidates(VideoCodec codec) const = 0;
    virtual std::vector<DecoderCandidate> softwareCandidates(VideoCodec codec) const = 0;
};

} // namespace media
