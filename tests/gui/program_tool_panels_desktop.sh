#!/usr/bin/env bash
# The real workbench program's screenshot dialog and window panel on a desktop of its own (Xvfb and
# openbox), with the real core and the simulated wireless host, whose mirroring AirPlay sender is
# the one phone: "截图保存" from the sidebar, "截取所选设备" writes a PNG of the frame's size
# (identify) into the stored folder; "窗口管理" from the toolbar, "打开全部窗口" maps the phone's
# own window, "始终置顶" puts _NET_WM_STATE_ABOVE on it (xprop) and "关闭全部窗口" closes it
# (wmctrl). Each panel is photographed.
#   program_tool_panels_desktop.sh <Tavrin_IOS> <core runtime folder> <screenshot folder>
set -euo pipefail
program="$1"
runtime="$2"
shots="$3"
source "$(dirname "$0")/desktop_session.sh"
start_desktop
export TAVRIN_SIM_HOST_SCENARIO=mirror
source "$(dirname "$0")/program_session.sh"
mkdir -p "$work/pictures"
# Four grey 64 x 48 I420 pictures for the sender to mirror.
head -c $(( 64 * 48 * 3 / 2 * 4 )) /dev/zero | tr '\0' '\200' >"$work/host/frames.yuv"
echo "64 48" >"$work/host/frames.size"
# The pictures go to a folder of the run's own.
mkdir -p "$XDG_CONFIG_HOME/Tavrin/Tavrin_iPhone"
jq -n --arg folder "$work/pictures" '{version: 1, capture: {directory: $folder}}' \
    >"$XDG_CONFIG_HOME/Tavrin/Tavrin_iPhone/config.json"

# Where to click in the 1440 x 900 window, as the parts lie with the project's fonts.
quick_capture=(71 171)
capture_button=(943 654)
tool_window=(373 70)
# The window panel (440 x 540, centred below the title bar): two of its actions and one option.
window_open_all=(617 313)
window_close_all=(822 313)
window_on_top=(720 467)

pictures() { find "$work/pictures" -name '*.png' | wc -l; }
phone_window() { xdotool search --onlyvisible --name '独立窗口' 2>/dev/null | grep -vx "$window" | head -1; }

start_program "$program"
sleep 1
xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true

echo "== 截图保存: the mirrored frame saved as a PNG of its size"
click "${quick_capture[@]}"
sleep 1
shot "capture-open"
click "${capture_button[@]}"
wait_for 10 "a picture in the folder" sh -c "[ \"\$(find '$work/pictures' -name '*.png' | wc -l)\" -ge 1 ]"
sleep 0.5
shot "capture-saved"
picture="$(find "$work/pictures" -name '*.png' | head -1)"
size="$(identify -format '%wx%h' "$picture")"
echo "picture $(basename "$picture"): $size"
[[ "$size" == "64x48" ]] || fail "the picture is $size, not the frame's 64x48"
[[ "$(basename "$picture")" =~ ^001_[0-9]{8}_[0-9]{6}_[0-9]{3}\.png$ ]] || fail "unexpected file name $(basename "$picture")"
xdotool key Escape
sleep 0.5

echo "== 窗口管理: open all, always on top, close all"
click "${tool_window[@]}"
sleep 1
shot "window-open"
click "${window_open_all[@]}"
wait_for 10 "the phone's own window" sh -c "xdotool search --onlyvisible --name '独立窗口' | grep -vx '$window' | grep -q ."
phone="$(phone_window)"
echo "phone window $phone: $(xwininfo -id "$phone" | grep -E 'Width|Height' | tr -s ' ' | tr '\n' ' ')"
# Floating above the workbench, the phone's window would take the panel's clicks: it moves aside.
xdotool windowmove --sync "$phone" 1560 60 >/dev/null 2>&1 || true
xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
sleep 0.5
xprop -id "$phone" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE && fail "the phone's window was above others before the option"
click "${window_on_top[@]}"
wait_for 5 "_NET_WM_STATE_ABOVE on the phone's window" sh -c "xprop -id '$phone' _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE"
sleep 0.5
shot "window-on-top"
click "${window_close_all[@]}"
wait_for 10 "the phone's window to close" sh -c "! wmctrl -l | grep -q '^$(printf '0x%08x' "$phone") '"
shot "window-closed"
grep -q "Segmentation\|QML root object creation failed" "$work/host.log" && fail "the workbench reported a fault"
kill -0 "$host_pid" || fail "the workbench ended during the run"
echo "PASS"
