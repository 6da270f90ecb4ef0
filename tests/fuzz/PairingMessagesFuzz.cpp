// Hostile bytes on RemotePairing's control channel: "RPPairing" frames fed in pieces whose sizes
// the first byte picks, the JSON inside them, the pairing data's Base64 and the TLV8 it holds.
// Bad input is a failure, never a crash or an endless loop.
#include "BridgeErrors.h"
#include "pairing/PairingFrames.h"
#include "pairing/Tlv8.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const auto bytes = std::span<const std::uint8_t>(data + 1, size - 1);
    // The bytes as TLV8 directly: what decodes encodes to a form that decodes to the same items.
    if (const auto tlv = bridge::pairing::Tlv8::decode(bytes)) {
        const auto again = bridge::pairing::Tlv8::decode(tlv->encode());
        if (!again || again->items().size() > tlv->items().size())
            std::abort();
    }
    const std::size_t step = data[0] % 32 + 1;
    bridge::pairing::PairingFrameReader reader;
    try {
        for (std::size_t at = 0; at < bytes.size(); at += step) {
            reader.feed(bytes.subspan(at, std::min(step, bytes.size() - at)));
            while (const auto document = reader.next()) {
                if (const auto body = bridge::pairing::plainBody(*document))
                    if (const auto tlv = bridge::pairing::pairingData(*body))
                        (void)bridge::pairing::Tlv8::decode(*tlv);
                (void)bridge::pairing::encryptedBox(*document);
            }
        }
    } catch (const bridge::BridgeFailure&) {
    }
    return 0;
}
