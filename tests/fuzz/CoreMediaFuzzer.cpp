// Every CoreMedia reader on hostile bytes: the first byte picks the reader.
#include "capture/MediaEnvelope.h"
#include "media/AvcSpsFormat.h"
#include "media/AvccToAnnexB.h"
#include "media/FormatDescription.h"
#include "media/SampleAttachments.h"
#include "media/SampleBuffer.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>

namespace {

void readWith(std::uint8_t selector, std::span<const std::uint8_t> bytes)
{
    switch (selector % 6) {
    case 0: media::parseSampleBuffer(bytes); break;
    case 1: media::parseFormatDescription(bytes); break;
    case 2: media::parseAvcSpsFormat(bytes); break;
    case 3: media::avccToAnnexB(bytes, 1 + (selector >> 3) % 4); break;
    case 4: media::parseSampleBuffer(capture::parseMediaEnvelope(bytes).sampleBuffer); break;
    default: media::parseSampleAttachments(bytes); break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) {
        return 0;
    }
    try {
        readWith(data[0], std::span(data + 1, size - 1));
    } catch (const std::runtime_error&) {
        // Every malformed input ends here, with its text.
    }
    return 0;
}
