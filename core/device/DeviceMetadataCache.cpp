#include "device/DeviceMetadataCache.h"

namespace transport {

std::size_t SerialHash::operator()(std::string_view serial) const noexcept
{
    std::uint64_t hash = 14695981039346656037ull;
    for (const char byte : serial) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 1099511628211ull;
    }
    return static_cast<std::size_t>(hash);
}

DeviceMetadataCache& DeviceMetadataCache::processWide()
{
    static DeviceMetadataCache cache;
    return cache;
}

} // namespace transport
