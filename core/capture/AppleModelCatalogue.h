#pragma once
// Native panel size of each Apple product type ("iPhone15,2"), as the phone reports its model.
// Shared by the wired capture, the core's wireless hub and the wireless host.
#include <cstdint>
#include <span>
#include <string_view>

namespace capture {

struct AppleModelInfo {
    std::u16string_view productType;
    std::uint32_t nativeWidth;
    std::uint32_t nativeHeight;
};

extern const std::span<const AppleModelInfo> appleModelCatalogue;

// Exact, case-sensitive match of the whole product type; none when unknown.
const AppleModelInfo* findAppleModel(std::u16string_view productType);

} // namespace capture
