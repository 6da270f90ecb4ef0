// LZFSE through the bridge's own codec: a text long enough for entropy-coded blocks and a short
// one for the LZVN form both come back unchanged from compression and decompression.
#include "runtime_check/BridgeRuntimeCheck.h"

#include "lzfse/Lzfse.h"
#include "lzfse/LzfseError.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

namespace bridge {
namespace {

bool roundTrips(const std::string& text)
{
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    const auto stream = lzfse::encode(bytes);
    const auto back = lzfse::decode(stream, text.size());
    return stream.size() < text.size() && std::equal(back.begin(), back.end(), bytes.begin(), bytes.end());
}

} // namespace

void check_lzfse_roundtrip()
{
    std::string longText;
    for (int line = 0; longText.size() < 16384; ++line)
        longText += "line " + std::to_string(line) + ": the bridge decompresses what the phone sends in LZFSE.\n";
    const std::string shortText = "short texts, short texts, short texts, short texts, short texts.";
    try {
        if (roundTrips(longText) && roundTrips(shortText))
            return;
    } catch (const lzfse::LzfseError&) {
    }
    throw RuntimeCheckError("LZFSE roundtrip failed");
}

} // namespace bridge
