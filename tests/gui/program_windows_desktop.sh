#!/usr/bin/env bash
# The real workbench program's independent phone windows on a desktop of its own (Xvfb and
# openbox), over the real core: an AirPlay sender of the simulated wireless host mirrors grey
# pictures, two USB phones come from the simulated usbmuxd and umockdev's device tree. A card's
# pop-out button opens a window (title and size read with xwininfo, a name with markup shown as
# typed); "旋转画面方向" swaps its size; the toolbar's "无边框" leaves the picture where it was and
# as large (the grey picture's box on the screen); the 5-px drag strip moves the frameless window, an
# edge resizes it (wmctrl); "截图保存" writes a PNG of the frame's size (identify); the close dot
# and `wmctrl -c` close windows while the program runs on. Started again with "始终置顶" stored,
# the window carries _NET_WM_STATE_ABOVE (xprop) and stays above the activated workbench. Before
# that: the activated workbench leaves the windows above it, and the window's context menu opens
# the diagnostics dialog in the workbench.
#   program_windows_desktop.sh <Tavrin_IOS> <core runtime folder> <simulated usbmuxd> <screenshot folder>
set -euo pipefail
program="$1" runtime="$2" sim_usbmuxd="$3" shots="$4"
source "$(dirname "$0")/desktop_session.sh"
source "$(dirname "$0")/usb_phones_session.sh"
source "$(dirname "$0")/mixed_phones_session.sh"
start_desktop
program_environment "$runtime" mirror
start_mixed_phones

# Where to click in the 1440 x 900 workbench: the pop-out buttons of the first and third cards
# (the sender is the third phone) and the toolbar's "无边框"; in a window: the rail's tools from
# its right edge, the close dot from its top right.
popout_usb=(515 609)
popout_sender=(1087 609)
toolbar_frameless=(1391 70)
rail_from_right=18
# The window's context menu opened at (120, 150): its "连接诊断"; a point of the workbench's wall
# beside every dialog.
menu_diag=(100 478)
beside=(1300 800)
rail_rotate_y=425
rail_capture_y=465

start_program() {
    launch_host usb_phones_run "$program"
    await_window 30 "the workbench window" '塔文苹果投屏'
    workbench="$window"
    wait_for 20 "the AirPlay sender as the third phone" log_has "设备 003: "
    sleep 1
}
geometry() { xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width/{w=$2} /Height/{h=$2} END{print w"x"h"+"x"+"y}'; }
size_of() { geometry "$1" | cut -d+ -f1; }
# The grey picture's box on the screen (the sender's pictures are the only #808080 there).
# picture_box <window>: looked for around the window only, the wall's card shows the same grey.
picture_box() {
    local w h x y
    read -r w h x y < <(geometry "$1" | awk -F'[x+]' '{print $1, $2, $3, $4}')
    import -window root "$work/root.png"
    convert "$work/root.png" -crop "$(( w + 80 ))x$(( h + 80 ))+$(( x - 40 ))+$(( y - 40 ))" \
        -fill black +opaque '#808080' -trim -format '%wx%h%O' info:
}
click_in() { xdotool mousemove --window "$1" "$2" "$3" click 1; }
rail_click() {
    local width
    width="$(size_of "$1" | cut -dx -f1)"
    click_in "$1" $(( width - rail_from_right )) "$2"
}
# above_activated_workbench <window>: the workbench activated, the window still stacks above it.
above_activated_workbench() {
    local stacking
    xdotool windowactivate --sync "$workbench"
    sleep 0.6
    stacking="$(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/, /\n/g' | xargs -n1 printf '%d\n')"
    echo "stacking, bottom to top: $(echo "$stacking" | tr '\n' ' ')"
    [[ "$(echo "$stacking" | grep -n "^$1\$" | cut -d: -f1)" -gt "$(echo "$stacking" | grep -n "^$workbench\$" | cut -d: -f1)" ]] \
        || fail "the activated workbench covers the window"
}
colour_at() { import -window "$workbench" -crop "1x1+$1+$2" -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}'; }
window_named() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1; }
gone() { [[ -z "$(window_named "$1")" ]]; }

start_program

echo "== the pop-out buttons open the sender's and a USB phone's window"
click_in "$workbench" "${popout_sender[@]}"
await_window 10 "the sender's window" '^Alice iPhone · 独立窗口$'
sender="$window"
click_in "$workbench" "${popout_usb[@]}"
await_window 10 "the USB phone's window, its name's markup as typed" '^Ann <b>iPhone</b> · 独立窗口$'
usb="$window"
# Apart, so a click meant for one window never lands on the other.
wmctrl -i -r "$usb" -e 0,1600,300,-1,-1
wmctrl -i -r "$sender" -e 0,300,150,-1,-1
sleep 1
[[ "$(size_of "$sender")" == 276x570 ]] || fail "the sender's window is $(size_of "$sender"), not 276x570"
xprop -id "$sender" WM_NORMAL_HINTS | grep -q "minimum size: 120 by 120" || fail "the window's minimum size"
xprop -id "$sender" WM_TRANSIENT_FOR | grep -q "not found" || fail "the window has a transient parent"
echo "sender's window $(geometry "$sender"), USB phone's $(geometry "$usb")"
shot_of() { import -window "$1" "$shots/$2.png" || fail "screenshot $2"; }
shot_of "$sender" framed-portrait
shot_of "$usb" framed-usb-markup

echo "== activating the workbench leaves the windows above it"
above_activated_workbench "$sender"

echo "== the window's context menu opens a panel in the workbench"
wall_colour="$(colour_at "${beside[@]}")"
xdotool mousemove --window "$sender" 120 150 click 3
sleep 0.8
shot_of "$sender" context-menu
click_in "$sender" "${menu_diag[@]}"
wait_for 5 "the diagnostics dialog's veil over the workbench" sh -c "[ \"\$(import -window $workbench -crop 1x1+${beside[0]}+${beside[1]} -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}')\" != '$wall_colour' ]"
sleep 0.4
import -window "$workbench" "$shots/menu-diag-in-workbench.png"
click_in "$workbench" "${beside[@]}"
wait_for 5 "a click on the veil to close the dialog" sh -c "[ \"\$(import -window $workbench -crop 1x1+${beside[0]}+${beside[1]} -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}')\" = '$wall_colour' ]"

echo "== 旋转画面方向 turns the window a quarter at a time: the size swaps, four turns bring it back"
turned=(276x570 570x276 276x570 570x276 276x570)
for turn in 1 2 3 4; do
    # Turned a quarter, the rail runs along the bottom edge.
    if (( turn % 2 == 1 )); then rail_click "$sender" "$rail_rotate_y"
    else click_in "$sender" "$rail_rotate_y" $(( 276 - rail_from_right )); fi
    wait_for 5 "the size after turn $turn to be ${turned[$turn]}" sh -c "[ \"\$(xwininfo -id $sender | awk '/Width/{w=\$2} /Height/{h=\$2} END{print w\"x\"h}')\" = ${turned[$turn]} ]"
    sleep 0.5
    if (( turn == 1 )); then shot_of "$sender" framed-landscape; fi
done

echo "== 截图保存 writes a PNG of the frame's size"
sleep 0.5
rail_click "$sender" "$rail_capture_y"
wait_for 10 "the screenshot file" sh -c "find '$HOME' -name '*.png' | grep -q ."
saved="$(find "$HOME" -name '*.png' | head -1)"
[[ "$(identify -format '%wx%h' "$saved")" == 64x48 ]] || fail "the screenshot $saved is $(identify -format '%wx%h' "$saved")"
echo "saved $(basename "$saved"): $(identify -format '%wx%h %m' "$saved")"
sleep 0.3
shot_of "$sender" toast-screenshot

echo "== 无边框 keeps the picture's size and place"
# The pointer away, so the rail's tooltip leaves the picture alone.
xdotool mousemove 1900 1070
xdotool windowraise "$sender"
sleep 1
framed_box="$(picture_box "$sender")"
click_in "$workbench" "${toolbar_frameless[@]}"
wait_for 5 "the window to lose its frame" sh -c "xprop -id $sender _MOTIF_WM_HINTS | grep -q '= 0x2, 0x1, 0x0'"
sleep 1
xdotool windowraise "$sender"
sleep 0.5
frameless_box="$(picture_box "$sender")"
echo "picture framed $framed_box, frameless $frameless_box"
[[ "$framed_box" == "$frameless_box" ]] || fail "the picture moved or changed size: $framed_box -> $frameless_box"
shot_of "$sender" frameless-portrait

echo "== the drag strip moves the frameless window, an edge resizes it"
before="$(geometry "$sender")"
read -r x y < <(echo "$before" | awk -F'[x+]' '{print $3, $4}')
xdotool mousemove $(( x + 120 )) $(( y + 2 )) mousedown 1
sleep 0.3
xdotool mousemove $(( x + 170 )) $(( y + 54 ))
sleep 0.3
xdotool mousemove $(( x + 220 )) $(( y + 94 ))
sleep 0.3
xdotool mouseup 1
sleep 0.6
moved="$(geometry "$sender")"
echo "strip drag: $before -> $moved"
[[ "$(echo "$moved" | cut -d+ -f1)" == "$(echo "$before" | cut -d+ -f1)" ]] || fail "the drag changed the size: $moved"
[[ "$moved" != "$before" ]] || fail "the drag strip did not move the window"
read -r w h x y < <(echo "$moved" | awk -F'[x+]' '{print $1, $2, $3, $4}')
xdotool mousemove $(( x + w - 2 )) $(( y + h / 2 )) mousedown 1
sleep 0.3
xdotool mousemove $(( x + w + 30 )) $(( y + h / 2 ))
sleep 0.3
xdotool mousemove $(( x + w + 60 )) $(( y + h / 2 ))
sleep 0.3
xdotool mouseup 1
sleep 0.6
resized="$(geometry "$sender")"
echo "edge drag: $moved -> $resized"
[[ "$(echo "$resized" | cut -dx -f1)" -gt "$w" ]] || fail "the right edge did not widen the window: $resized"
click_in "$workbench" "${toolbar_frameless[@]}"
sleep 1

echo "== the close dot and wmctrl -c close through window management"
width="$(size_of "$usb" | cut -dx -f1)"
click_in "$usb" $(( width - 50 )) 9
wait_for 5 "the close dot to close the USB phone's window" gone '^Ann <b>iPhone</b> · 独立窗口$'
wmctrl -i -c "$sender"
wait_for 5 "wmctrl -c to close the sender's window" gone '^Alice iPhone · 独立窗口$'
kill -0 "$host_pid" || fail "closing a window ended the program"
click_in "$workbench" "${popout_sender[@]}"
await_window 10 "the sender's window opened again" '^Alice iPhone · 独立窗口$'

echo "== 始终置顶 stored: the window is above, and stays above the activated workbench"
# The workbench's own close ends the program (and saves its configuration) before it is edited.
wmctrl -i -c "$workbench"
ends_with_zero "wmctrl -c on the workbench"
config="$(find "$XDG_CONFIG_HOME" -name config.json | head -1)"
[[ -n "$config" ]] || fail "no configuration file"
jq '.window.alwaysOnTop = true' "$config" >"$work/config.json" && cp "$work/config.json" "$config"
start_program
click_in "$workbench" "${popout_sender[@]}"
await_window 10 "the sender's window, always on top" '^Alice iPhone · 独立窗口$'
sender="$window"
wait_for 5 "_NET_WM_STATE_ABOVE on the window" sh -c "xprop -id $sender _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE"
above_activated_workbench "$sender"
import -window root "$shots/above-workbench.png"
grep -q "Segmentation\|QML root object creation failed" "$work/host.log" && fail "the workbench reported a fault"
kill -0 "$host_pid" || fail "the workbench ended during the run"
echo "PASS"
