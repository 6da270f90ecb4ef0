/*
 * Hashes a random per-process salt followed by the identifier and prints the start of the digest
 * as hex, so equal identifiers match within one run while different runs cannot be compared. The
 * salt is drawn on first use and shared by later calls, and failures come back as fixed labels
 * instead of exceptions.
 */
#include "log/LogFingerprint.h"

#include "platform/crypto.h"

#include <array>
#include <cstdint>
#include <limits>
#include <mutex>

namespace {

struct Salt {
    std::array<std::uint8_t, 32> bytes{};
    bool available = false;
};

const Salt& processSalt()
{
    static const Salt salt = [] {
        Salt drawn;
        // The outcome is stored with the salt, so a failed draw is not retried by later calls.
        drawn.available = platform::crypto::randomBytes(drawn.bytes);
        return drawn;
    }();
    return salt;
}

} // namespace

std::string anonymizeForLog(std::string_view identifier) noexcept
{
    try {
        if (identifier.empty())
            return "anon-empty";
        if (identifier.size() > std::numeric_limits<std::uint32_t>::max())
            return "anon-too-large";
        const Salt& salt = processSalt();
        if (!salt.available)
            return "anon-unavailable";

        platform::crypto::Sha256 hash;
        hash.update(salt.bytes);
        hash.update(identifier);
        const auto digest = hash.finish();
        if (!digest)
            return "anon-unavailable";

        static constexpr char kDigits[] = "0123456789abcdef";
        std::string text = "anon-";
        for (std::size_t i = 0; i < 12; ++i) {
            // High nibble first: byte 0x3A prints as "3a".
            text += kDigits[(*digest)[i] >> 4];
            text += kDigits[(*digest)[i] & 0x0F];
        }
        return text;
    } catch (...) {
        return "anon-unavailable";
    }
}
