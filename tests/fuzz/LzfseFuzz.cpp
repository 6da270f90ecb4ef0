// Hostile LZFSE streams: any bytes go through the decoder under a small output limit. Bad input
// is an LzfseError, never a crash or a read outside the input; what does decode encodes again
// and decodes back to itself.
#include "lzfse/Lzfse.h"
#include "lzfse/LzfseError.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr std::size_t Limit = 1 << 20;
    std::vector<std::uint8_t> decoded;
    try {
        decoded = lzfse::decode(std::span<const std::uint8_t>(data, size), Limit);
    } catch (const lzfse::LzfseError&) {
        return 0;
    }
    if (lzfse::decode(lzfse::encode(decoded), Limit) != decoded)
        std::abort();
    return 0;
}
