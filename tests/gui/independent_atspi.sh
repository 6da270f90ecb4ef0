#!/usr/bin/env bash
# The independent window's tool rail read from outside the process, through AT-SPI on a private
# D-Bus session (at-spi2-core's bus launcher and registry), under Xvfb and openbox: each cell is a
# push button named and described as it shows, and its "Press" action runs the tool (the rotation
# swaps the window's size, read with xwininfo).
# Usage: independent_atspi.sh <independent_host>
set -euo pipefail
host_program="$1"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/desktop_session.sh"
start_desktop

dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$work/bus.address" >"$work/bus.log" 2>&1 &
children+=($!)
wait_for 10 "the private session bus to report its address" test -s "$work/bus.address"
export DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$work/bus.address")"
/usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/atspi.log" 2>&1 &
children+=($!)
wait_for 10 "the accessibility bus launcher on the session bus" sh -c \
    'dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress | grep -q unix'

export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1
"$host_program" >"$work/host.log" 2>&1 &
children+=($!)
wait_for 20 "the host to show its window" grep -q '^ready' "$work/host.log"
# The accessibility bus started the registry for the host; it is ended (and reaped by that bus)
# before the bus launcher takes its bus down.
registry_pid() {
    local address
    address=$(dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
        | awk -F'"' '/string/{print $2}')
    dbus-send --bus="$address" --print-reply --dest=org.freedesktop.DBus / \
        org.freedesktop.DBus.GetConnectionUnixProcessID string:org.a11y.atspi.Registry 2>/dev/null | awk '/uint32/{print $2}'
}
has_registry() { [[ -n "$(registry_pid)" ]]; }
wait_for 20 "the AT-SPI registry on the accessibility bus" has_registry
children+=("$(registry_pid)")
wait_for 20 "the window to be mapped" sh -c 'xwininfo -root -tree | grep -q "测试 iPhone 1"'

# Debian's own interpreter: python3-pyatspi is a Debian package.
read_rail() { /usr/bin/python3 "$here/independent_atspi.py" >"$work/rail.txt" 2>"$work/rail.err" && [[ $(wc -l <"$work/rail.txt") -eq 14 ]]; }
wait_for 20 "fourteen push buttons through AT-SPI" read_rail

no_control="请先在反向控制中完成 USB 控制准备"
expected=$(cat <<TABLE
push button	开启群控	请先选中至少两台可控制的手机
push button	方向键 · 上	$no_control
push button	方向键 · 下	$no_control
push button	方向键 · 左	$no_control
push button	方向键 · 右	$no_control
push button	音量增大	$no_control
push button	音量减小	$no_control
push button	返回主屏幕	$no_control
push button	打开App切换器	$no_control
push button	锁屏	$no_control
push button	旋转画面方向	
push button	截图保存	请先开始投屏
push button	录制与输出	
push button	开始该设备投屏	
TABLE
)
if [[ "$(cat "$work/rail.txt")" != "$expected" ]]; then
    diff <(echo "$expected") "$work/rail.txt" >&2 || true
    fail "the rail read through AT-SPI differs from what the window shows"
fi

size() { xwininfo -name "$(xwininfo -root -tree | grep -o '"[^"]*测试 iPhone 1[^"]*"' | head -n1 | tr -d '"')" \
         | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w, h}'; }
read -r width height <<<"$(size)"
[[ "$width" -lt "$height" ]] || fail "the portrait window is ${width}x${height}"
/usr/bin/python3 "$here/independent_atspi.py" --press "旋转画面方向" >"$work/press.txt" 2>"$work/press.err" \
    || fail "the Press action of 旋转画面方向 failed: $(cat "$work/press.err")"
turned() { read -r w h <<<"$(size)"; [[ "$w" -gt "$h" ]]; }
wait_for 10 "the window to turn landscape after the Press action" turned
echo "PASS: 14 cells read through AT-SPI; Press turned the window (${width}x${height} -> $(size | tr ' ' x))"
