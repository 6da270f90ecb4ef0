#!/usr/bin/env bash
# The real workbench program's device wall on a desktop of its own (Xvfb and openbox), over the
# real core, driven with xdotool and read back from the screen. First two USB phones of the
# simulated usbmuxd and umockdev's device tree beside an AirPlay sender of the simulated wireless
# host whose picture keeps changing and whose name is an <img> tag pointing at a listener of the
# script's: the name shows as typed in its window's title and nothing reaches the listener; the
# pop-out button and a double click open the phones' windows (xwininfo); typed search leaves the
# one phone it names; a Shift band from empty space selects the two cards it reaches (their check
# marks) and makes the last one active (the "连接设备" panel opens on it); the wheel scrolls the wall, a drag on
# empty space does not. Then a phone on the emulated USB bus, mirrored and ready to control through
# the stand-in bridge, beside the same sender: both pictures move; a drag on the phone's card
# reaches the bridge as down, moves and up at the normalised points of the phone's picture, also
# after "旋转预览" turned the card. Screenshots in both themes at card sizes 240 and 480 and with
# the turned card. Last, two streaming phones on the bus beside the sender: all three pictures
# move at once.
#   program_wall_desktop.sh <Tavrin_IOS> <core runtime folder> <simulated usbmuxd>
#       <configuration switch tool> <driver manager stand-in> <stand-in bridge> <phone on bus host>
#       <screenshot folder>
set -euo pipefail
program="$1" runtime="$2" sim_usbmuxd="$3" bus_host="$7" shots="$8"
switch_tool="$(realpath "$4")" manager="$(realpath "$5")" standin="$(realpath "$6")"
source "$(dirname "$0")/desktop_session.sh"
source "$(dirname "$0")/usb_phones_session.sh"
source "$(dirname "$0")/bus_phone_session.sh"
start_desktop
program_environment "$runtime" moving

# The sender's pictures: 26 grey 96 x 208 I420 frames, a light band moving down them.
python3 - "$work/host" <<'PY'
import sys
width, height, count = 96, 208, 26
with open(sys.argv[1] + "/frames.yuv", "wb") as out:
    for index in range(count):
        top = index * 8
        luma = b"".join(bytes([235 if top <= row < top + 24 else 90]) * width for row in range(height))
        out.write(luma + bytes([128]) * (width * height // 2))
open(sys.argv[1] + "/frames.size", "w").write(f"{width} {height}\n")
PY

# Anything that fetches the name's picture shows up in the listener's log.
start_fetch_listener
sender_name="<img src=\"http://127.0.0.1:$port/x\">"
printf '%s\n' "$sender_name" >"$work/host/sender.name"

# Points of the 1440 x 900 workbench: the search box, the sidebar's "旋转预览", the card size
# slider's left end (240) and right end, the theme button, "连接设备"; at card size 480, the
# cards' pop-out buttons, the first two cards' pictures, the check marks' corner; empty wall below
# the first card.
search_box=(130 77)
quick_rotate=(52 335)
size_slider_left=(29 492)
size_slider_right=(230 492)
theme_button=(1279 22)
popout_first=(515 609)
popout_third=(1087 609)
first_picture=(424 375)
second_picture=(710 375)
quick_connect=(51 252)
below_first=(290 720)
check_y=177
check_x=(505 791 1077)
chip_first=(59 751)

click() { xdotool mousemove --window "$window" "$1" "$2" click 1; sleep 0.5; }
grab() { import -window "$window" "$work/grab.png"; }
# grab_hash <w>x<h>+<x>+<y>: a hash of that part of the last grab.
grab_hash() { convert "$work/grab.png" -crop "$1" +repage -format '%#' info:; }
# region_hash <w>x<h>+<x>+<y>: a hash of that part of the window as it is now.
region_hash() { grab; grab_hash "$1"; }
# moving <what> <region>: the region shows something else half a second later.
moving() {
    local first
    first="$(region_hash "$2")"
    sleep 0.5
    [[ "$(region_hash "$2")" != "$first" ]] || fail "$1 did not change in half a second"
    echo "$1 moves"
}
# moving_at_once <region>...: each region shows something else half a second later, all read
# from the same two grabs.
moving_at_once() {
    local before=() region i=0
    grab
    for region; do before+=("$(grab_hash "$region")"); done
    sleep 0.5
    grab
    for region; do
        [[ "$(grab_hash "$region")" != "${before[i]}" ]] || fail "the picture at $region did not change in half a second"
        i=$(( i + 1 ))
    done
    echo "$# pictures move at once"
}
# checked <x>: the selection check mark (#317CF4) fills its corner at x.
checked() {
    grab
    local count
    count="$(convert "$work/grab.png" -crop "30x30+$(( $1 - 15 ))+$(( check_y - 15 ))" +repage -fuzz 6% \
        -fill black +opaque '#317CF4' -fill white -opaque '#317CF4' -format '%[fx:int(mean*900)]' info:)"
    (( count > 150 ))
}
# white_span <mask> <geometry> <field> <least>: the first and last pixel of the mask scaled to the
# geometry (one row or one column) whose grey is at least <least> (of 255); field 1 reads x, 2 y.
white_span() {
    convert "$1" -scale "$2" -depth 8 txt:- | awk -F'[,: ]+' -v field="$3" -v least="$4" 'NR > 1 && /gray\(/ {
        v = $0; sub(/.*gray\(/, "", v); if (v + 0 >= least) { if (first == "") first = $field; last = $field } }
        END { print first, last }'
}
# mask_box: the box (w h x y) on the wall of the columns of $work/mask.png (white on black, cut
# from the wall) at least a sixth white and, across them, the rows at least a third white: stray
# pixels of text do not count.
mask_box() {
    local x0 x1 y0 y1
    read -r x0 x1 <<<"$(white_span "$work/mask.png" '1170x1!' 1 45)"
    [[ -n "$x0" ]] || { echo "0 0 0 0"; return; }
    convert "$work/mask.png" -crop "$(( x1 - x0 + 1 ))x760+$x0+0" +repage "$work/mask-columns.png"
    read -r y0 y1 <<<"$(white_span "$work/mask-columns.png" '1x760!' 2 85)"
    [[ -n "$y0" ]] || { echo "0 0 0 0"; return; }
    echo "$(( x1 - x0 + 1 )) $(( y1 - y0 + 1 )) $(( x0 + 266 )) $(( y0 + 96 ))"
}
# saturated_box: the box of strong, bright colours on the wall (the bus phone's colour bars; the sender's
# picture is grey, the wall pale).
saturated_box() {
    grab
    convert "$work/grab.png" -crop 1170x760+266+96 +repage -colorspace HSB -separate -delete 0 \
        -threshold 45% -evaluate-sequence Min "$work/mask.png"
    mask_box
}
# window_titled <title>: the visible phone window of exactly that title.
window_titled() {
    local id
    for id in $(xdotool search --onlyvisible --name '独立窗口' 2>/dev/null); do
        [[ "$(xdotool getwindowname "$id")" == "$1" ]] && { echo "$id"; return 0; }
    done
    return 1
}
# opens_window <title> <how> [screenshot]: the window so titled is mapped (xwininfo), then closed
# again so it covers nothing of the wall.
opens_window() {
    local id
    wait_for 10 "$2 to open the window \"$1\"" window_titled "$1"
    id="$(window_titled "$1")"
    xwininfo -id "$id" | grep -q "IsViewable" || fail "the window \"$1\" is not viewable"
    echo "$2: $(xwininfo -id "$id" | grep -o 'Window id: .*')"
    [[ -z "${3:-}" ]] || import -window "$id" "$shots/$3.png"
    wmctrl -i -c "$id"
    wait_for 5 "the window \"$1\" to close" sh -c "! xwininfo -id $id 2>/dev/null | grep -q IsViewable"
    xdotool windowactivate --sync "$workbench" >/dev/null 2>&1 || true
    sleep 0.5
}
config_has() { jq -e "$1" "$(find "$XDG_CONFIG_HOME" -name config.json | head -1)" >/dev/null 2>&1; }

echo "== three phones: two on the USB mux, the AirPlay sender named as markup"
start_usb_phones '{"phones": [
  {"deviceId": 3, "udid": "00008110-001A2C3E0E81801E", "name": "Ann iPhone", "productType": "iPhone14,2", "productVersion": "17.4", "paired": true},
  {"deviceId": 4, "udid": "00008120-000B1C2D3E4F5061", "name": "Bob iPhone", "productType": "iPhone15,2", "productVersion": "17.2", "paired": true}]}' \
    "1-1:2:00008110001A2C3E0E81801E" "1-2:3:00008120000B1C2D3E4F5061"
launch_host usb_phones_run "$program"
await_window 30 "the workbench window" '塔文苹果投屏'
workbench="$window"
wait_for 20 "the AirPlay sender as the third phone" log_has "设备 003: "
sleep 2
shot wall-three-phones
moving "the sender's picture" 200x400+895+160

echo "== the pop-out buttons and a double click open the phones' windows"
window="$workbench"
click "${popout_third[@]}"
opens_window "$sender_name · 独立窗口" "the sender's pop-out button" window-markup-name
click "${popout_first[@]}"
opens_window "Ann iPhone · 独立窗口" "the first card's pop-out button"
xdotool mousemove --window "$workbench" "${second_picture[@]}" click --repeat 2 --delay 80 1
opens_window "Bob iPhone · 独立窗口" "a double click on the second card"

echo "== typed search leaves the one phone it names"
# The footers (number and name) of the second and third cards, and of the first.
footer_of() { echo "200x22+$(( 316 + 286 * $1 ))+598"; }
grab
cp "$work/grab.png" "$work/three.png"
click "${search_box[@]}"
xdotool type --delay 60 "Bob"
sleep 0.8
grab
shot wall-search
# footer_matches <shot> <card> <shot> <card>: the two footers show the same (a few pixels apart).
footer_matches() {
    convert "$1" -crop "$(footer_of "$2")" +repage "$work/footer-a.png"
    convert "$3" -crop "$(footer_of "$4")" +repage "$work/footer-b.png"
    local differing
    differing="$(compare -metric AE -fuzz 8% "$work/footer-a.png" "$work/footer-b.png" null: 2>&1 || true)"
    (( ${differing%% *} < 40 ))
}
footer_matches "$work/grab.png" 0 "$work/three.png" 1 || fail "the search did not put Bob's card first"
[[ "$(convert "$work/grab.png" -crop "$(footer_of 1)" +repage -format '%[fx:standard_deviation < 0.02]' info:)" == 1 ]] \
    || fail "a second card is left after the search"
xdotool key ctrl+a BackSpace
sleep 0.8
grab
footer_matches "$work/grab.png" 2 "$work/three.png" 2 || fail "the cleared search did not bring the third card back"
echo "search: 'Bob' leaves one card, cleared all three"

echo "== a Shift band from empty space selects two cards and activates the last"
xdotool keydown shift
drag "${below_first[@]}" "${second_picture[@]}"
xdotool keyup shift
shot wall-band
checked "${check_x[0]}" && checked "${check_x[1]}" || fail "the band did not select the first and second cards"
! checked "${check_x[2]}" || fail "the band selected the third card"
# "连接设备" opens its panel on the active phone: its picker names the phone. The band's picker
# is the one of Bob's card clicked, not of Ann's.
picker_after() {
    [[ "$1" == band ]] || click "$2" "$3"
    click "${quick_connect[@]}"
    sleep 0.8
    grab
    convert "$work/grab.png" -crop 300x28+415+287 +repage "$work/picker-$1.png"
    [[ "$1" != band ]] || cp "$work/grab.png" "$shots/wall-band-active-panel.png"
    xdotool key Escape
    sleep 0.6
}
picker_after band
picker_after ann "${first_picture[@]}"
picker_after bob "${second_picture[@]}"
same_picture() { [[ "$(compare -metric AE -fuzz 5% "$work/picker-$1.png" "$work/picker-$2.png" null: 2>&1 || true)" == 0* ]]; }
same_picture band bob || fail "the band did not make Bob's phone active"
! same_picture band ann || fail "the pickers of Ann's and Bob's phones look alike"
echo "band: first and second checked, the second active"

echo "== the wheel scrolls the wall, a drag on empty space does not"
click "${size_slider_right[@]}"
# A click on empty space clears the selection first: a selected card's frame has another colour.
click 300 700
sleep 1
grab
# The first card's left frame, read along a column inside it: it moves only when the wall does.
left="$(convert "$work/grab.png" -crop 1170x1+266+400 +repage -depth 8 txt:- | awk '
    NR == 2 { bg = $NF } NR > 2 && $NF != bg && !found { split($1, at, ","); print at[1] + 266; found = 1 }')"
[[ -n "$left" ]] || fail "no card on the wall at the largest size"
column="1x680+$(( left + 8 ))+120"
top="$(region_hash "$column")"
xdotool mousemove --window "$window" $(( left + 200 )) 500 click 5 click 5
sleep 0.8
scrolled="$(region_hash "$column")"
[[ "$scrolled" != "$top" ]] || fail "the wheel did not scroll the wall"
shot wall-wheel
drag 300 700 300 300
[[ "$(region_hash "$column")" == "$scrolled" ]] || fail "a drag on empty space scrolled the wall"
click "${size_slider_left[@]}"
xdotool key Right Right Right Right Right Right
wait_for 5 "the card size back at 480" config_has '.display.groupSize == 480'
echo "wheel: scrolled; empty-space drag: still"

[[ ! -s "$work/listener.log" ]] || fail "the name's picture was fetched: $(cat "$work/listener.log")"
grep -q "Segmentation\|QML root object creation failed" "$work/host.log" && fail "the workbench reported a fault"
wmctrl -i -c "$workbench"
ends_with_zero "wmctrl -c on the workbench"

echo "== a phone on the emulated bus, ready to control, beside the sender"
rm -rf "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
unset USBMUXD_SOCKET_ADDRESS
echo "Alice iPhone" >"$work/host/sender.name"
prepare_bus_program "$program" "$switch_tool" "$manager" "$standin"
start_bus_program "$bus_host"
wait_for 60 "the workflow's bridge start for the bus phone" sh -c "grep -q -- '\"--usb\",\"--udid\",\"$bus_udid\",\"--rate-hz\"' '$work/standin/record.jsonl'"
wait_for 30 "the workflow to find the phone ready to control" log_has "phase=Ready setup_state=Completed setup_code= developer_mode=enabled .* control_ready=1"
wait_for 20 "the AirPlay sender as the second phone" log_has "设备 002: "
sleep 2
moving "the bus phone's picture" 200x434+324+158
moving "the sender's picture" 200x400+610+160

# The touch points the bridge decoded, one line each: "action x y".
points_at_bridge() { jq -r '.frame.points[]? | "\(.action) \(.normalizedX) \(.normalizedY)"' "$work/standin/record.jsonl"; }
near() { awk -v a="$1" -v b="$2" 'BEGIN { d = a - b; exit !(d < 0.03 && d > -0.03) }'; }
# expect_gesture <count before>: the new points are one down at (0.5, 0.25), moves, one up at (0.5, 0.75).
expect_gesture() {
    local new down up
    new="$(points_at_bridge | tail -n +$(( $1 + 1 )))"
    [[ "$(echo "$new" | grep -c '^down ')" == 1 && "$(echo "$new" | grep -c '^up ')" == 1 ]] || fail "not one down and one up: $new"
    echo "$new" | grep -q '^move ' || fail "no moves: $new"
    down="$(echo "$new" | head -1)"
    up="$(echo "$new" | tail -1)"
    [[ "$down" == down* && "$up" == up* ]] || fail "the gesture is not down, moves, up: $new"
    near "$(echo "$down" | awk '{print $2}')" 0.5 && near "$(echo "$down" | awk '{print $3}')" 0.25 || fail "down at $down"
    near "$(echo "$up" | awk '{print $2}')" 0.5 && near "$(echo "$up" | awk '{print $3}')" 0.75 || fail "up at $up"
    echo "at the bridge: $down, $(echo "$new" | grep -c '^move ') moves, $up"
}
bus_picture() { saturated_box; }

echo "== a drag on the phone's card reaches the bridge at the picture's points"
shot wall-light-480
read -r w h x y <<<"$(bus_picture)"
(( h > w )) || fail "the bus phone's picture is not upright: ${w}x$h"
count="$(points_at_bridge | wc -l)"
drag $(( x + w / 2 )) $(( y + h / 4 )) $(( x + w / 2 )) $(( y + h * 3 / 4 ))
wait_for 10 "the drag's up at the bridge" sh -c "[ \"\$(jq -c '.frame.points[]? | select(.action == \"up\")' '$work/standin/record.jsonl' | wc -l)\" -ge 1 ]"
expect_gesture "$count"

echo "== the same after 旋转预览 turned the card"
click "${chip_first[@]}"
click "${quick_rotate[@]}"
sleep 1
read -r w h x y <<<"$(bus_picture)"
(( w > h )) || fail "旋转预览 did not turn the phone's card: ${w}x$h"
shot wall-light-turned
count="$(points_at_bridge | wc -l)"
# Turned a quarter clockwise: the phone's top is at the card's right.
drag $(( x + w * 3 / 4 )) $(( y + h / 2 )) $(( x + w / 4 )) $(( y + h / 2 ))
wait_for 10 "the turned drag at the bridge" sh -c "[ \"\$(jq -c '.frame.points[]? | select(.action == \"up\")' '$work/standin/record.jsonl' | wc -l)\" -ge 2 ]"
expect_gesture "$count"

echo "== screenshots in both themes at 480 and 240"
click "${theme_button[@]}"
wait_for 5 "the dark theme stored" config_has '.appearance.darkMode == true'
sleep 0.5
shot wall-dark-turned
for i in 1 2 3; do click "${quick_rotate[@]}"; done
sleep 0.5
shot wall-dark-480
click "${size_slider_left[@]}"
wait_for 5 "the card size 240 stored" config_has '.display.groupSize == 240'
sleep 0.5
shot wall-dark-240
click "${theme_button[@]}"
wait_for 5 "the light theme stored" config_has '.appearance.darkMode == false'
sleep 0.5
shot wall-light-240
grep -q "Segmentation\|QML root object creation failed" "$work/host.log" && fail "the workbench reported a fault"
kill -0 "$host_pid" || fail "the workbench ended during the run"

echo "== two streaming phones on the bus beside the sender: three moving pictures at once"
restart_over_two_bus_phones "$bus_host"
wait_for 20 "the AirPlay sender as the third phone" log_has "设备 003: "
sleep 2
moving_at_once 200x434+324+158 200x434+610+158 200x400+895+160
shot wall-three-moving
grep -q "Segmentation\|QML root object creation failed" "$work/host.log" && fail "the workbench reported a fault"
kill -0 "$host_pid" || fail "the workbench ended during the run"
echo "PASS"
