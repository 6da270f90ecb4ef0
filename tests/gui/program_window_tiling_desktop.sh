#!/usr/bin/env bash
# The real workbench program's window panel over three phones on a desktop of its own (Xvfb and
# openbox), with the real core: an AirPlay sender of the simulated wireless host mirrors grey
# pictures, two USB phones come from the simulated usbmuxd and umockdev's device tree.
# "打开全部窗口" maps one independent window per phone; moved onto one another (xdotool), they
# are laid side by side by "平铺所有窗口": read back with xwininfo, no two frames overlap, each
# lies on the screen and keeps its picture's proportions, and they share one row or column
# origin as the grid gives. "关闭全部窗口" leaves none of them in the window manager's list
# (wmctrl -l) while the program runs on.
#   program_window_tiling_desktop.sh <Tavrin_IOS> <core runtime folder> <simulated usbmuxd>
#       <screenshot folder>
set -euo pipefail
program="$1" runtime="$2" sim_usbmuxd="$3" shots="$4"
source "$(dirname "$0")/desktop_session.sh"
source "$(dirname "$0")/usb_phones_session.sh"
source "$(dirname "$0")/mixed_phones_session.sh"
start_desktop
program_environment "$runtime" mirror
start_mixed_phones

# Where to click in the 1440 x 900 workbench: the toolbar's "窗口管理"; in the panel (440 x 540,
# centred below the title bar) "打开全部窗口", "关闭全部窗口" and "平铺所有窗口".
tool_window=(373 70)
window_open_all=(617 313)
window_close_all=(822 313)
window_tile_all=(822 356)

click() { xdotool mousemove --window "$workbench" "$1" "$2" click 1; sleep 0.4; }
phone_windows() { xdotool search --onlyvisible --name '独立窗口' 2>/dev/null | grep -vx "$workbench" || true; }
# The frame's box on the screen (the window manager's decoration included): "x y width height".
frame_of() {
    local id="$1" x y w h left right top bottom
    read -r x y w h < <(xwininfo -id "$id" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4}
        /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}')
    read -r left right top bottom < <(xprop -id "$id" _NET_FRAME_EXTENTS | grep -o '[0-9, ]*$' | tr -d ',')
    echo "$(( x - left )) $(( y - top )) $(( w + left + right )) $(( h + top + bottom ))"
}
# overlapping <box> <box>: the two boxes share a pixel.
overlapping() {
    local a=($1) b=($2)
    (( a[0] < b[0] + b[2] && b[0] < a[0] + a[2] && a[1] < b[1] + b[3] && b[1] < a[1] + a[3] ))
}
any_overlap() {
    local i j
    for (( i=0; i<${#boxes[@]}; i++ )); do
        for (( j=i+1; j<${#boxes[@]}; j++ )); do
            overlapping "${boxes[$i]}" "${boxes[$j]}" && return 0
        done
    done
    return 1
}
measure() {
    boxes=()
    local id
    for id in "${windows[@]}"; do boxes+=("$(frame_of "$id")"); done
}

launch_host usb_phones_run "$program"
await_window 30 "the workbench window" '塔文苹果投屏'
workbench="$window"
wait_for 20 "the two USB phones from the mux" log_has "event=device_id_map source=core id=002"
wait_for 20 "the AirPlay sender as the third phone" log_has "设备 003: "
sleep 1
read -r screen_w screen_h < <(xdpyinfo | awk '/dimensions:/{split($2, s, "x"); print s[1], s[2]}')

echo "== 打开全部窗口: one window per phone"
click "${tool_window[@]}"
sleep 1
click "${window_open_all[@]}"
wait_for 15 "three independent windows" sh -c "[ \"\$(xdotool search --onlyvisible --name '独立窗口' | grep -vx '$workbench' | wc -l)\" -eq 3 ]"
sleep 1
mapfile -t windows < <(phone_windows)
# Stacked on one another beside the panel, so the tiling has them to part.
for id in "${windows[@]}"; do xdotool windowmove --sync "$id" 1500 40 >/dev/null 2>&1 || true; done
sleep 0.5
measure
printf 'before: %s\n' "${boxes[@]}"
any_overlap || fail "the windows were apart before the tiling"
import -window root "$shots/windows-stacked.png"

echo "== 平铺所有窗口: side by side on the screen"
sizes_before=()
for id in "${windows[@]}"; do sizes_before+=("$(xwininfo -id "$id" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w / h}')"); done
click "${window_tile_all[@]}"
tiled() { measure; ! any_overlap; }
wait_for 10 "the windows to stand apart" tiled
sleep 1
measure
printf 'tiled: %s\n' "${boxes[@]}"
any_overlap && fail "tiled windows overlap: ${boxes[*]}"
for (( i=0; i<${#boxes[@]}; i++ )); do
    read -r x y w h <<<"${boxes[$i]}"
    (( x >= 0 && y >= 0 && x + w <= screen_w && y + h <= screen_h )) \
        || fail "window $i lies off the ${screen_w}x${screen_h} screen: ${boxes[$i]}"
    ratio="$(xwininfo -id "${windows[$i]}" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w / h}')"
    awk -v a="$ratio" -v b="${sizes_before[$i]}" 'BEGIN { exit !((a - b) ^ 2 < 0.0025) }' \
        || fail "window $i changed its proportions: ${sizes_before[$i]} -> $ratio"
done
# The grid's cells start in one row or one column: the windows share their tops or their lefts.
tops="$(printf '%s\n' "${boxes[@]}" | awk '{print $2}' | sort -u | wc -l)"
lefts="$(printf '%s\n' "${boxes[@]}" | awk '{print $1}' | sort -u | wc -l)"
(( tops < 3 || lefts < 3 )) || fail "the tiled windows follow no grid: ${boxes[*]}"
import -window root "$shots/windows-tiled.png"

echo "== 关闭全部窗口: none left"
# Floating above the workbench, the tiled windows cover the panel: they step aside first.
for id in "${windows[@]}"; do xdotool windowmove --sync "$id" 1500 40 >/dev/null 2>&1 || true; done
sleep 0.5
click "${window_close_all[@]}"
gone() {
    local id
    for id in "${windows[@]}"; do wmctrl -l | grep -q "^$(printf '0x%08x' "$id") " && return 1; done
    return 0
}
wait_for 10 "the three windows to leave the window list" gone
import -window root "$shots/windows-closed.png"
grep -q "Segmentation\|QML root object creation failed" "$work/host.log" && fail "the workbench reported a fault"
kill -0 "$host_pid" || fail "the workbench ended during the run"
echo "PASS"
