#!/usr/bin/env bash
# The title bar, toolbar and status bar on a desktop of their own: a private Xvfb server with
# openbox, the strips' host window on it, driven with xdotool and read back with xwininfo, xprop,
# wmctrl and jq; screenshots of both themes at 1440 and 1024 px go to the given folder.
#   strips_desktop.sh <strips_host> <screenshot folder>
set -euo pipefail
host="$1"
shots="$2"
source "$(dirname "$0")/desktop_session.sh"
start_desktop

# start_host <width> <phones> [dark]: a fresh host with a fresh configuration.
start_host() {
    rm -rf "$config_home"
    mkdir -p "$config_home/Tavrin/StripsHost"
    if [[ "${3:-}" == dark ]]; then
        echo '{"version":1,"appearance":{"darkMode":true}}' >"$config_home/Tavrin/StripsHost/config.json"
    fi
    launch_host "$host" "$1" "$2"
    await_host_window '塔文苹果投屏'
    sleep 0.5
}

position() { xwininfo -id "$window" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x","y}'; }
wm_state() { xprop -id "$window" _NET_WM_STATE; }
is_maximized() { wm_state | grep -q _NET_WM_STATE_MAXIMIZED_HORZ; }
is_normal() { ! wm_state | grep -q _NET_WM_STATE_MAXIMIZED_HORZ; }
# click_at <x> <y> inside the window.
click_at() { xdotool mousemove --window "$window" "$1" "$2" click 1; }

echo "== screenshots"
for width in 1440 1024; do
    for theme in light dark; do
        start_host "$width" 5 "$theme"
        xdotool mousemove --window "$window" 700 250
        sleep 0.3
        shot "strips-$theme-$width"
        stop_host
    done
done

echo "== moving by the name, not by a button"
start_host 1440 3
xdotool windowmove "$window" 100 100
wait_for 5 "the window at 100,100" sh -c "xwininfo -id $window | grep -q 'Absolute upper-left X:  100'"
before="$(position)"
xdotool mousemove --window "$window" 80 22 mousedown 1
sleep 0.2
xdotool mousemove_relative --sync 60 40
sleep 0.2
xdotool mousemove_relative --sync 60 40
sleep 0.2
xdotool mouseup 1
wait_for 5 "the window to follow the drag" sh -c "[ \"\$(xwininfo -id $window | awk '/Absolute upper-left X/ {print \$4}')\" != 100 ]"
after="$(position)"
echo "dragged from $before to $after"
moved="$after"
# A press and drag on the theme button (account 34, gap 10, then the 34-px theme button).
theme_x=$(( 1440 - 8 - 214 + 34 + 10 + 17 ))
xdotool mousemove --window "$window" "$theme_x" 22 mousedown 1
sleep 0.2
xdotool mousemove_relative --sync 50 30
sleep 0.2
xdotool mouseup 1
sleep 0.5
[[ "$(position)" == "$moved" ]] || fail "a press on the theme button moved the window to $(position)"

echo "== the theme button stores appearance.darkMode"
click_at "$theme_x" 22
wait_for 5 "the dark theme" host_line "darkMode true"
wait_for 5 "the saved appearance.darkMode" sh -c "jq -e '.appearance.darkMode == true' '$config_file'"

echo "== double click maximises and restores"
xdotool mousemove --window "$window" 80 22 click --repeat 2 --delay 80 1
wait_for 5 "the maximised window" is_maximized
wait_for 5 "the restore icon" host_line "icon restore"
xdotool mousemove --window "$window" 80 22 click --repeat 2 --delay 80 1
wait_for 5 "the restored window" is_normal
wait_for 5 "the maximise icon again" sh -c "tail -n 3 '$work/host.log' | grep -q 'icon maximize'"

echo "== the icon follows the window manager's maximise"
: >"$work/host.log"
wmctrl -i -r "$window" -b add,maximized_vert,maximized_horz
wait_for 5 "the wmctrl maximise" is_maximized
wait_for 5 "the restore icon after wmctrl" host_line "icon restore"
wmctrl -i -r "$window" -b remove,maximized_vert,maximized_horz
wait_for 5 "the wmctrl restore" is_normal
wait_for 5 "the maximise icon after wmctrl" host_line "icon maximize"

echo "== the account pop-up closes on Escape and on a press outside"
account_x=$(( 1440 - 8 - 214 + 17 ))
: >"$work/host.log"
click_at "$account_x" 22
wait_for 5 "the pop-up open" host_line "popup true"
xdotool key Escape
wait_for 5 "the pop-up closed by Escape" host_line "popup false"
: >"$work/host.log"
click_at "$account_x" 22
wait_for 5 "the pop-up open again" host_line "popup true"
shot "account-popup"
click_at 400 250
wait_for 5 "the pop-up closed by a press outside" host_line "popup false"

echo "== minimise iconifies"
minimize_x=$(( 1440 - 8 - 214 + 34 + 10 + 34 + 18 + 19 ))
click_at "$minimize_x" 22
wait_for 5 "the iconified window" sh -c "xprop -id $window WM_STATE | grep -q Iconic"
stop_host
echo "PASS"
