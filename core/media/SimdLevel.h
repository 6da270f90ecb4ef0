#pragma once
// The one place that decides which vector code the frame paths run: the widest level the
// processor offers, found once. Every level computes the same bytes; tests force each in turn.
#include <cstdint>

namespace media {

enum class SimdLevel : uint8_t {
    Sse2, // the x86-64 baseline, always present
    Avx2, // with FMA
};

// What this processor can run.
bool simdLevelSupported(SimdLevel level);
// The level the frame paths use now: the widest supported one unless a test forced another.
SimdLevel activeSimdLevel();
// Makes every frame path use `level` from now on; false (and nothing changes) when the
// processor lacks it. For tests and benchmarks that prove or measure each path.
bool forceSimdLevel(SimdLevel level);
// Back to the widest supported level.
void resetSimdLevel();

} // namespace media
