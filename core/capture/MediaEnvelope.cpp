/*
 * Checks the fixed fields at the front of a media packet body and returns a view of the sample
 * buffer inside it. Nothing is copied, so the body must outlive the returned envelope.
 */
#include "capture/MediaEnvelope.h"

#include "capture/FourCC.h"
#include "capture/LittleEndian.h"

#include <stdexcept>

namespace capture {

MediaEnvelope parseMediaEnvelope(std::span<const std::uint8_t> body)
{
    // Covers all fixed fields, the last of which is the code at bytes 20 to 23.
    if (body.size() < 24) {
        throw std::runtime_error("media packet is shorter than FEED/EAT envelope");
    }
    if (readU32Le(body, 0) != fourCC("asyn")) {
        throw std::runtime_error("media packet is not ASYN");
    }
    const std::uint32_t subtype = readU32Le(body, 12);
    if (subtype != fourCC("feed") && subtype != fourCC("eat!")) {
        throw std::runtime_error("ASYN packet is not FEED or EAT!");
    }
    // Held in 64 bits so that adding 16 cannot wrap. The length counts its own 4 bytes: 100 needs
    // a body of at least 116 bytes and yields a 96-byte view from offset 20. Bytes after that are
    // ignored.
    const std::uint64_t length = readU32Le(body, 16);
    if (length < 8 || 16 + length > body.size()) {
        throw std::runtime_error("invalid serialized CMSampleBuffer length");
    }
    if (readU32Le(body, 20) != fourCC("sbuf")) {
        throw std::runtime_error("missing sbuf magic in CMSampleBuffer envelope");
    }
    return MediaEnvelope{subtype == fourCC("feed"), readU64Le(body, 4),
                         body.subspan(20, static_cast<std::size_t>(length - 4))};
}

} // namespace capture
