#include "media/SimdLevel.h"

#include <atomic>

namespace media {
namespace {

SimdLevel widestSupported()
{
#if defined(__x86_64__) || defined(__i386__)
    // Every processor with AVX2 has FMA as well; the AVX2 level may use both.
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        return SimdLevel::Avx2;
#endif
    return SimdLevel::Sse2;
}

std::atomic<SimdLevel>& active()
{
    static std::atomic<SimdLevel> level{widestSupported()};
    return level;
}

} // namespace

bool simdLevelSupported(SimdLevel level)
{
    return level <= widestSupported();
}

SimdLevel activeSimdLevel()
{
    return active().load(std::memory_order_relaxed);
}

bool forceSimdLevel(SimdLevel level)
{
    if (!simdLevelSupported(level))
        return false;
    active().store(level, std::memory_order_relaxed);
    return true;
}

void resetSimdLevel()
{
    active().store(widestSupported(), std::memory_order_relaxed);
}

} // namespace media
