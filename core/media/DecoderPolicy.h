#pragma once
#include <cstdint>
#include <string_view>

namespace media {

// Auto and HardwarePreferred build the same candidate list; they differ only in the name that
// logs and callers see.
enum class DecoderPolicy : uint8_t {
    Auto = 0,
    HardwarePreferred = 1,
    SoftwareCompatible = 2,
};

enum class DecoderAcceleration : uint8_t {
    Unknown = 0,
    Software = 1,
    Hardware = 2,
};

std::string_view decoderPolicyName(DecoderPolicy policy);
std::string_view decoderAccelerationName(DecoderAcceleration acceleration);

} // namespace media
