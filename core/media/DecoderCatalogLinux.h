#pragma once
// The decoders this machine has: one VAAPI decoder per GPU render node, and libavcodec's own
// software decoder, which always exists and closes every list.
#include "media/FrameDecoder.h"

namespace media {

class LibavcodecDecoderCatalog final : public DecoderCatalog {
public:
    std::vector<DecoderCandidate> hardwareCandidates(VideoCodec codec) const override;
    std::vector<DecoderCandidate> softwareCandidates(VideoCodec codec) const override;
};

} // namespace media
