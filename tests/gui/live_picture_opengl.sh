#!/usr/bin/env bash
# Picture tests on a scene graph that draws with textures, as a machine with a graphics card
# does: OpenGL, on Mesa's software rasteriser under a private Xvfb. They run there as they do on
# the software renderer every other test uses.
#   live_picture_opengl.sh <Qt Quick Test binary> <test function>...
set -euo pipefail
tests="$1"
shift
source "$(dirname "$0")/desktop_session.sh"
start_desktop
unset QT_QUICK_BACKEND
export QSG_RHI_BACKEND=opengl QT_LOGGING_RULES="qt.scenegraph.general=true"

launch_host "$tests" "$@"
wait_for 120 "the picture tests to end" sh -c "! kill -0 $host_pid"
code=0
wait "$host_pid" || code=$?
grep -q "Using QRhi with backend OpenGL" "$work/host.log" || fail "the tests did not run on OpenGL"
[[ "$code" == 0 ]] || fail "the picture tests failed on OpenGL (exit code $code)"
grep -q "^Totals: [1-9][0-9]* passed, 0 failed" "$work/host.log" || fail "no picture test ran"
echo "PASS"
