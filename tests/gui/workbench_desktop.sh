#!/usr/bin/env bash
# The workbench window on a desktop of its own (Xvfb and openbox): its title, frame hints and
# minimum size read back with xprop; the service dialogs shown in turn and photographed in both
# themes; "复制路径" checked against the X11 clipboard; a settings change checked on disk with jq;
# and the close button, Alt+F4 and `wmctrl -c` each ending the host with code 0.
#   workbench_desktop.sh <workbench_host> <screenshot folder>
set -euo pipefail
host="$1"
shots="$2"
source "$(dirname "$0")/desktop_session.sh"
start_desktop

source "$(dirname "$0")/workbench_session.sh"

# ended <how>: the host has ended by itself with exit code 0; its input pipe is closed.
ended() {
    ends_with_zero "$1"
    exec {input}>&-
}

echo "== the window as the window manager sees it"
start_host
xprop -id "$window" _NET_WM_NAME | grep -q '"塔文苹果投屏"' || fail "title"
# _MOTIF_WM_HINTS: flags, functions, decorations; decorations 0 means no frame.
hints="$(xprop -id "$window" _MOTIF_WM_HINTS)"
echo "$hints"
[[ "$(echo "$hints" | awk -F'[=,]' '{gsub(/ /,""); print $4}')" == 0x0 ]] || fail "the window manager draws a frame: $hints"
xprop -id "$window" WM_NORMAL_HINTS | grep -q "minimum size: 1024 by 640" || fail "minimum size"
xwininfo -id "$window" | grep -q "Width: 1440" || fail "initial width"

echo "== screenshots"
for theme in light dark; do
    [[ "$theme" == dark ]] && say "settingsBackend.darkMode = true"
    say "settingsBackend.sidebarVisible = true"
    shot "workbench-$theme"
    say "settingsBackend.sidebarVisible = false"
    shot "workbench-$theme-no-sidebar"
    say "settingsBackend.sidebarVisible = true"
    for panel in driver diag settings logs; do
        say "panelsBackend.open('$panel')"
        shot "dialog-$panel-$theme"
    done
    say "panelsBackend.close()"
    say "wirelessSetup.showFor('003')"
    shot "pairing-$theme"
    click_named connectWireless
    shot "pairing-$theme-blank"
    say "wirelessSetup.close()"
done
say "settingsBackend.darkMode = false"

echo "== 复制路径 fills the clipboard"
say "panelsBackend.open('logs')"
click_named copyLogPath
say "logsBackend.filePath"
path="$(answer | sed 's/ *$//')"
wait_for 5 "the path on the clipboard" sh -c "[ \"\$(xclip -o -selection clipboard)\" = '$path' ]"
say "panelsBackend.close()"

echo "== a settings change reaches config.json after the store's save"
say "settingsBackend.groupSize = 920"
wait_for 3 "config.json with the new size" sh -c "jq -e '.display.groupSize == 920' '$config_file'"

echo "== the close button ends the workbench"
say "settingsBackend.framelessPreview = true"
sleep 0.1
click_named closeButton
ended "the close button"
jq -e '.display.framelessPreview == true' "$config_file" >/dev/null || fail "the change made before the close is not on disk"

echo "== Alt+F4 ends the workbench"
start_host
say "settingsBackend.autoUsbControl = false"
sleep 0.1
# The window manager closes the active window: on a busy machine the new window may not be
# active yet when the key would come.
xdotool windowactivate --sync "$window"
wait_for 10 "the workbench as the active window" sh -c "[ \"\$(xdotool getactivewindow)\" = '$window' ]"
xdotool key --clearmodifiers alt+F4
ended "Alt+F4"
jq -e '.connection.autoUsbControl == false' "$config_file" >/dev/null || fail "autoUsbControl not on disk after Alt+F4"

echo "== wmctrl -c ends the workbench"
start_host
say "settingsBackend.sidebarVisible = false"
sleep 0.1
wmctrl -i -c "$window"
ended "wmctrl -c"
jq -e '.appearance.sidebarVisible == false' "$config_file" >/dev/null || fail "sidebarVisible not on disk after wmctrl -c"

echo "PASS"
