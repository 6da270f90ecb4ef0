/*
 * Converts parameter sets to start-code form and scans length-prefixed samples for a picture where
 * decoding can begin. Both read the same format description: one its stored sets, the other its
 * codec and length-prefix size.
 */
#include "media/SequenceHeader.h"

namespace media {

std::vector<uint8_t> buildSequenceHeader(const FormatDescription& format)
{
    static constexpr uint8_t startCode[] = {0, 0, 0, 1};
    std::vector<uint8_t> header;
    for (const auto* sets : {&format.videoParameterSets, &format.sequenceParameterSets, &format.pictureParameterSets})
        for (const auto& set : *sets) {
            header.insert(header.end(), std::begin(startCode), std::end(startCode));
            header.insert(header.end(), set.begin(), set.end());
        }
    return header;
}

bool sampleContainsKeyframe(const FormatDescription& format, std::span<const uint8_t> sample)
{
    const size_t lengthSize = format.nalLengthSize;
    if (lengthSize < 1 || lengthSize > 4 || sample.empty())
        return false;
    const VideoCodec codec = format.codec();
    size_t offset = 0;
    while (offset < sample.size()) {
        if (sample.size() - offset < lengthSize)
            return false;
        size_t length = 0;
        // The prefix is big-endian: 00 00 01 00 reads as 256.
        for (size_t i = 0; i < lengthSize; ++i)
            length = (length << 8) | sample[offset + i];
        offset += lengthSize;
        // Refusing zero guarantees a header byte to read at offset.
        if (length == 0 || length > sample.size() - offset)
            return false;
        const uint8_t header = sample[offset];
        if (codec == VideoCodec::H264 && (header & 0x1F) == 5)
            return true;
        // The type sits in bits 1 to 6, so the masked byte is twice the type: 16..21 become
        // 32..42. 0x26 masks to 38, type 19, and matches; 0x02 is type 1 and fails the first mask.
        if (codec == VideoCodec::Hevc && (header & 0x60) != 0 && (header & 0x7E) < 43)
            return true;
        offset += length;
    }
    return false;
}

} // namespace media
