#!/usr/bin/env bash
# Installs what is missing, builds every deliverable and test, and runs every test:
#   1. the full build and all its tests;
#   2. the core's tests and the bridge's LZFSE codec again under AddressSanitizer and
#      UndefinedBehaviorSanitizer;
#   3. the C interface's harness, the preview's tests, the wired capture's tests (its units,
#      a stop racing the run thread, two sessions at once, the sessions on the emulated bus),
#      the wireless host's pipe channel, the DLNA renderer's workers, the DNS-SD registrations of eight threads and the touch
#      bridge's input channel (its reader thread, the pump, a close while the read blocks), its session's
#      supervisor loop and transport monitor while tunnels die in rebuilds over the capture mux, its usbmux
#      reader and loopback usbmuxd server (workers, concurrent clients, stop racing connects) under
#      ThreadSanitizer (only the targets they need), and the projection preflight's race test and
#      the GUI's mirroring sessions (over the fake and the scripted core, with the global mute),
#      its children on the event loop, the media output jobs and the frame pump with its input
#      writer threads, and the workbench's start-up over the real core with a wireless sender
#      streaming, in a ThreadSanitizer build with the GUI's back end;
#   4. the fuzz targets for a short run each, under ASan.
# Exits non-zero when anything fails.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/setup.sh
bash scripts/node_peers.sh
# As many jobs as the machine has cores and memory for: a test program or a compiler takes up to
# about 1.5 GiB, so one job per 1.5 GiB available, never more than the cores. TAVRIN_JOBS decides
# instead when set; the builds below use the same figure.
machine_jobs() {
    local cores available_kib by_memory
    cores="$(nproc)"
    available_kib="$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo)"
    by_memory=$(( ${available_kib:-0} * 2 / (3 * 1024 * 1024) ))
    (( by_memory < 1 )) && by_memory=1
    echo $(( cores < by_memory ? cores : by_memory ))
}
jobs="${TAVRIN_JOBS:-$(machine_jobs)}"
export TAVRIN_JOBS="$jobs"
echo "== $jobs parallel jobs"
export CTEST_OUTPUT_ON_FAILURE=1

echo "== build"
bash scripts/build.sh build
echo "== tests"
ctest --test-dir build --parallel "$jobs" --timeout 600

echo "== sanitizer build"
bash scripts/build.sh build-asan -DTAVRIN_SANITIZE=ON -DTAVRIN_BUILD_GUI=OFF -DTAVRIN_BUILD_BENCHMARKS=OFF
echo "== sanitizer tests"
# Two captures on the emulated USB bus cannot keep their pace under the sanitizers' slowdown and
# run in the plain pass above: ten seconds of 60 frames per second, and the native-mode fallback,
# which once the stand-in bridge falls silent must restart the video and stream on within limits
# on a sped-up clock.
asan_excluded='^(WiredCaptureTest\.StreamsTenSecondsOfVideoTurnsItAndStopsCleanly|WiredCaptureScenarios\.NativeModeFallsBackWhenTheObserversLinesStop)$'
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp" \
    ctest --test-dir build-asan --parallel "$jobs" --timeout 900 -L core -E "$asan_excluded"
echo "== sanitizer tests: the LZFSE codec on hand-built, cut and damaged streams"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --parallel "$jobs" --timeout 900 -R '^LzfseCodec\.'
echo "== sanitizer tests: RemotePairing pairing, provisioning through lockdown and the wireless road to RSD"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp" \
    ctest --test-dir build-asan --parallel "$jobs" --timeout 900 -R '^(RemotePairingSessionTest|TlsPsk|WirelessSessionRoadTest)\.'

echo "== thread sanitizer: C interface harness"
cmake -S "$root" -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_TSAN=ON \
    -DTAVRIN_BUILD_GUI=OFF -DTAVRIN_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-tsan --parallel "$jobs" \
    --target core_c_harness Tavrin.Core tavrin_core_scripted tavrin_sim_usbmuxd preview_tests preview_export_tests \
    wired_capture_tests wired_capture_usb_tests capture_session_tests capture_session_usb_tests \
    pipe_channel_tests dnssd_tests touch_bridge_tests touch_bridge_ddi_tests airplay_callback_tests dlna_network_tests dlna_renderer_tests \
    touch_bridge_developer_image_tests touch_bridge_cryptex_tests \
    touch_bridge_capture_mux_usb_tests touch_bridge_lockdown_tests touch_bridge_recovery_tests quillet_tests quillet_usb_tests \
    touch_bridge_tunnel_stack_tests touch_bridge_input_loop_tests touch_bridge_hid_repair_tests \
    touch_bridge_hid_session_tests touch_bridge_hid_session_road_tests touch_bridge_legacy_hid_tests \
    touch_bridge_wireless_road_tests touch_bridge_hid_wire_tests
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --timeout 300 -R '^core_c_harness'
echo "== thread sanitizer: preview render threads racing stop and attach"
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/preview/preview_tests
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/preview/preview_export_tests
echo "== thread sanitizer: wired capture, a stop racing the run thread, two sessions at once, frames copied while a session stops"
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/wired_capture/wired_capture_tests
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/capture_session/capture_session_tests
# The emulated bus runs on glib, umockdev and libudev, the audio renderer on PulseAudio's client
# library; none of them is built with the sanitizer (see the suppressions file).
bus_tsan="halt_on_error=1 suppressions=$root/tests/sanitizers/tsan.supp"
TSAN_OPTIONS="$bus_tsan" build-tsan/tests/wired_capture/wired_capture_usb_tests \
    --gtest_filter='WiredCaptureTest.AStopRacingTheRunThreadEndsCleanly:WiredCaptureTest.TwoSessionsStreamAtOnce:WiredCaptureTest.FramesCopiedWhileTheSessionStopsStayReadable'
TSAN_OPTIONS="$bus_tsan" build-tsan/tests/capture_session/capture_session_usb_tests

echo "== thread sanitizer: the bridge's standard-input reader, pump and channel close"
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/touch_bridge/touch_bridge_tests \
    --gtest_filter='BridgeChannel.*:SessionDriver.*:AsyncRuntime.*'
echo "== thread sanitizer: the touch session's capture mux started and closed against its server and USB reader, tunnels dying in rebuilds over it"
TSAN_OPTIONS="$bus_tsan" build-tsan/tests/touch_bridge/touch_bridge_capture_mux_usb_tests
echo "== thread sanitizer: the touch session's supervisor loop, readiness limit, transport monitor and a cancelled close"
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/touch_bridge/touch_bridge_recovery_tests
echo "== thread sanitizer: lockdown, pairing and TLS against the simulated usbmuxd's threads"
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/touch_bridge/touch_bridge_lockdown_tests \
    --gtest_filter='BridgeLockdownClient.*:TouchSessionConnect.*'
echo "== thread sanitizer: the userspace tunnel's stack on lwIP's tcpip thread, its readers, the dial plane's pumps and RemoteXPC"
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/touch_bridge/touch_bridge_tunnel_stack_tests
echo "== thread sanitizer: the wireless road: discovery, pairing, TLS-PSK, the tunnel on lwIP to RSD, a lost tunnel"
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/touch_bridge/touch_bridge_wireless_road_tests
echo "== thread sanitizer: the input loop over the standard-input reader, its text requests, repairs racing the health watchdog"
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/touch_bridge/touch_bridge_input_loop_tests
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/touch_bridge/touch_bridge_hid_repair_tests
echo "== thread sanitizer: whole HID sessions on the simulated phone, a repair racing the health watchdog"
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/touch_bridge/touch_bridge_hid_session_tests
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/touch_bridge/touch_bridge_hid_session_road_tests
echo "== thread sanitizer: the legacy Universal HID service over RemoteXPC against the phone's nghttp2 thread"
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/touch_bridge/touch_bridge_legacy_hid_tests
echo "== thread sanitizer: whole HID sessions on the wire, the phone's services and its stream on their own threads"
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/touch_bridge/touch_bridge_hid_wire_tests
echo "== thread sanitizer: developer disk images, a cancel racing a transfer, abandoned mirror probes (115 nginx mirrors)"
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/touch_bridge/touch_bridge_ddi_tests \
    --gtest_filter='DdiRankingTest.*:DdiFetchTest.CancelWhileTheImageArrivesStopsAndKeepsThePointer:DdiFetchTest.MeasuredMirrorsAreTriedFirstFastestFirst:DdiFetchTest.NginxMirrorsAreRankedByTheirSpeedAndTheIdnMirrorServesFirst:DdiPublishRaceTest.*'
echo "== thread sanitizer: the image fetch's worker against the loop (the status hand-off, a cancel when the wait ends), the ticket request"
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/touch_bridge/touch_bridge_developer_image_tests \
    --gtest_filter='DeveloperImageSession.Downloads*:DeveloperImageSession.ARefused*:DeveloperImageSession.AFetchThatOutlivesItsWaitIsCancelled:Scripts/TicketRequestOnTheWire.*'
echo "== thread sanitizer: the cryptex preparation's bundle worker against the loop, its channels closed under limits and a cancel"
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/touch_bridge/touch_bridge_cryptex_tests \
    --gtest_filter='Phones/CryptexPreparationOnPhone.*:CryptexChannelOwner.*'
echo "== thread sanitizer: the iOS 27 USB road to the phone's cryptex service over RemoteXPC, served on the phone's threads"
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/touch_bridge/touch_bridge_developer_image_tests \
    --gtest_filter='Phones/CryptexOnUsb.*'
echo "== thread sanitizer: the bridge's usbmux reader, the loopback usbmuxd server, its workers, eight clients, close and stop racing connects"
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/quillet/quillet_tests \
    --gtest_filter='MuxHandshake*:MuxConnections.*:MuxZeroLengthWrite*:MuxFailure*:MuxInbox.*:MuxResume.*:LoopbackUsbmuxd.*'
TSAN_OPTIONS="$bus_tsan" build-tsan/tests/quillet_usb/quillet_usb_tests --gtest_filter='EmulatedBusMux.*'
echo "== thread sanitizer: the wireless host's pipe channel, eight producers and its writer"
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/wireless_host/pipe_channel_tests
echo "== thread sanitizer: the wireless host's AirPlay callback, eight library threads and the media relay"
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/wireless_host/airplay_callback_tests
echo "== thread sanitizer: the DLNA renderer's workers, 32 clients while it stops, actions, subscriptions and the core's stops at once"
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/dlna/dlna_network_tests
echo "== thread sanitizer: the DLNA renderer's media transitions and its start, restart and stop, its threads logging"
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/dlna/dlna_renderer_tests
echo "== thread sanitizer: DNS-SD registrations and releases from eight threads"
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/dnssd/dnssd_tests

echo "== thread sanitizer: the projection preflight's probe answers racing invalidation"
cmake -S "$root" -B build-tsan-gui -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_TSAN=ON \
    -DTAVRIN_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-tsan-gui --parallel "$jobs" --target app_usb_preflight_race_tests \
    app_usb_projection_tests app_usb_scripted_sessions_tests
QT_QPA_PLATFORM=offscreen TSAN_OPTIONS="$bus_tsan" build-tsan-gui/tests/app/app_usb_preflight_race_tests
echo "== thread sanitizer: the GUI's mirroring sessions (workers, hand-overs, a frame reader)"
# Qt comes from Debian, built without the sanitizer (see the suppressions file).
# The longest history keeps the sending side's stack of a queued call, which its suppression names,
# even after the start-up's many accesses in between.
gui_tsan="halt_on_error=1 history_size=7 suppressions=$root/tests/sanitizers/tsan_gui.supp"
QT_QPA_PLATFORM=offscreen TSAN_OPTIONS="$gui_tsan" build-tsan-gui/tests/app_usb/app_usb_projection_tests
# These keep a configuration file: a folder of their own, as CTest gives them.
tsan_home="$(mktemp -d)"
XDG_CONFIG_HOME="$tsan_home/config" XDG_DATA_HOME="$tsan_home/data" QT_QPA_PLATFORM=offscreen TSAN_OPTIONS="$gui_tsan" \
    build-tsan-gui/tests/app_usb/app_usb_scripted_sessions_tests
echo "== thread sanitizer: the workbench's children on the event loop, the launcher's spawning thread"
cmake --build build-tsan-gui --parallel "$jobs" --target app_child_process_tests app_media_output_jobs_tests \
    app_media_output_launch_tests
QT_QPA_PLATFORM=offscreen TSAN_OPTIONS="$gui_tsan" build-tsan-gui/tests/app/app_child_process_tests
XDG_CONFIG_HOME="$tsan_home/config" XDG_DATA_HOME="$tsan_home/data" QT_QPA_PLATFORM=offscreen TSAN_OPTIONS="$gui_tsan" \
    build-tsan-gui/tests/app_workbench/app_media_output_jobs_tests
echo "== thread sanitizer: the frame pump and the jobs' input writer threads"
XDG_CONFIG_HOME="$tsan_home/config" XDG_DATA_HOME="$tsan_home/data" QT_QPA_PLATFORM=offscreen TSAN_OPTIONS="$gui_tsan" \
    build-tsan-gui/tests/app_workbench/app_media_output_launch_tests
echo "== thread sanitizer: the workbench's start-up, its object graph over the real core with a wireless sender streaming"
cmake --build build-tsan-gui --parallel "$jobs" --target app_startup_process_tests
TSAN_OPTIONS="$gui_tsan" build-tsan-gui/tests/app_startup/app_startup_process_tests --gtest_filter='StartupProcess.WithTheCore*'
rm -rf "$tsan_home"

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
