#!/usr/bin/env bash
# Installs what is missing, builds every deliverable and test, and runs every test:
#   1. the full build and all its tests;
#   2. the core's tests again under AddressSanitizer and UndefinedBehaviorSanitizer;
#   3. the C interface's harness and the preview's tests under ThreadSanitizer (only the targets
#      they need);
#   4. the fuzz targets for a short run each, under ASan.
# Exits non-zero when anything fails.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/setup.sh
jobs="${TAVRIN_JOBS:-$(nproc)}"
export CTEST_OUTPUT_ON_FAILURE=1

echo "== build"
bash scripts/build.sh build
echo "== tests"
ctest --test-dir build --parallel "$jobs" --timeout 600

echo "== sanitizer build"
bash scripts/build.sh build-asan -DTAVRIN_SANITIZE=ON -DTAVRIN_BUILD_GUI=OFF -DTAVRIN_BUILD_BENCHMARKS=OFF
echo "== sanitizer tests"
# The capture sessions on the emulated USB bus hold real-time rates and limits on scaled clocks,
# which the sanitizers' slowdown cannot meet; they run in the plain pass above.
asan_excluded='^(CaptureSessionUsbTest|WiredCaptureTest|WiredCaptureScenarios)\.'
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --parallel "$jobs" --timeout 900 -L core -E "$asan_excluded"

echo "== thread sanitizer: C interface harness"
cmake -S "$root" -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_TSAN=ON \
    -DTAVRIN_BUILD_GUI=OFF -DTAVRIN_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-tsan --parallel "$jobs" \
    --target core_c_harness Tavrin.Core tavrin_core_scripted tavrin_sim_usbmuxd preview_tests preview_export_tests
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --timeout 300 -R '^core_c_harness'
echo "== thread sanitizer: preview render threads racing stop and attach"
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/preview/preview_tests
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/preview/preview_export_tests

echo "== fuzz"
CC=clang CXX=clang++ bash scripts/build.sh build-fuzz -DTAVRIN_FUZZ=ON -DTAVRIN_BUILD_TESTS=OFF \
    -DTAVRIN_BUILD_GUI=OFF -DTAVRIN_BUILD_BENCHMARKS=OFF
for fuzzer in build-fuzz/tests/fuzz/fuzz_*; do
    [[ -x "$fuzzer" ]] || continue
    name="$(basename "$fuzzer")"
    corpus="tests/fuzz/corpus/${name#fuzz_}"
    work="$(mktemp -d)"
    echo "-- $name"
    "$fuzzer" -max_total_time="${TAVRIN_FUZZ_SECONDS:-30}" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 "$work" ${corpus:+$( [[ -d "$corpus" ]] && echo "$corpus")} 2>&1 | tail -n 12
    rm -rf "$work"
done
echo "== all tests passed"
