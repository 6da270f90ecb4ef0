#!/usr/bin/env bash
# The real workbench program on a desktop of its own (Xvfb and openbox): its window's title, frame
# hints and minimum size read back with xprop, screenshots of both themes, and the close button,
# Alt+F4 and `wmctrl -c` each ending it with code 0 while a theme change made with the title bar
# 100 ms before is on disk (jq).
#   program_desktop.sh <Tavrin_IOS> <screenshot folder>
set -euo pipefail
program="$1"
shots="$2"
source "$(dirname "$0")/desktop_session.sh"
start_desktop

export XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

# Title bar: the theme button and the close button, from the right edge of the 1440-px window.
theme_x=$(( 1440 - 8 - 214 + 34 + 10 + 17 ))
close_x=$(( 1440 - 8 - 214 + 34 + 10 + 34 + 18 + 19 + 2 * 40 ))

start_program() {
    launch_host "$program"
    await_window 30 "the workbench window" '塔文苹果投屏'
    sleep 1
}
config_file() { find "$XDG_CONFIG_HOME" -name config.json | head -1; }
# toggle_theme_then <how> <command...>: the title bar's theme button, 100 ms later the close.
toggle_theme_then() {
    local how="$1" before after
    shift
    before="$(jq -r '.appearance.darkMode // false' "$(config_file)" 2>/dev/null || echo false)"
    xdotool mousemove --window "$window" "$theme_x" 22 click 1
    sleep 0.1
    "$@"
    ends_with_zero "$how"
    after="$(jq -r '.appearance.darkMode' "$(config_file)")"
    [[ "$after" != "$before" ]] || fail "the theme change before $how is not on disk"
    echo "$how: code 0, appearance.darkMode $before -> $after"
}

echo "== the window as the window manager sees it"
start_program
xprop -id "$window" _NET_WM_NAME | grep -q '"塔文苹果投屏"' || fail "title"
hints="$(xprop -id "$window" _MOTIF_WM_HINTS)"
echo "$hints"
[[ "$(echo "$hints" | awk -F'[=,]' '{gsub(/ /,""); print $4}')" == 0x0 ]] || fail "the window manager draws a frame: $hints"
xprop -id "$window" WM_NORMAL_HINTS | grep -q "minimum size: 1024 by 640" || fail "minimum size"
shot program-light

echo "== the close button"
toggle_theme_then "the close button" xdotool mousemove --window "$window" "$close_x" 21 click 1

echo "== Alt+F4"
start_program
shot program-dark
# Alt+F4 is the window manager's binding and closes whatever window has the focus: it is sent only
# once the workbench holds it (a busy machine can lag behind windowactivate).
alt_f4() {
    xdotool windowactivate --sync "$window"
    wait_for 5 "the workbench window to hold the focus" sh -c "[ \"\$(xdotool getactivewindow)\" = '$window' ]"
    xdotool key --clearmodifiers alt+F4
}
toggle_theme_then "Alt+F4" alt_f4

echo "== wmctrl -c"
start_program
toggle_theme_then "wmctrl -c" wmctrl -i -c "$window"
echo "PASS"
