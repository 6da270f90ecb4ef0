#pragma once
// The Apple USB product ids of the phones and tablets the system supports (the range
// 0x1290..0x12AC has gaps); one list for the core, the switch tool and the GUI.
#include <algorithm>
#include <array>
#include <cstdint>

namespace transport {

inline constexpr std::array<std::uint32_t, 24> SupportedAppleProductIds = {
    0x1290, 0x1291, 0x1292, 0x1293, 0x1294, 0x1297, 0x1299, 0x129A, 0x129C, 0x129D, 0x129E, 0x129F,
    0x12A0, 0x12A1, 0x12A2, 0x12A3, 0x12A4, 0x12A5, 0x12A6, 0x12A8, 0x12A9, 0x12AA, 0x12AB, 0x12AC,
};

inline bool isSupportedAppleProductId(std::uint32_t productId)
{
    return std::find(SupportedAppleProductIds.begin(), SupportedAppleProductIds.end(), productId)
        != SupportedAppleProductIds.end();
}

} // namespace transport
