#!/usr/bin/env bash
# The real workbench program's panel host on a desktop of its own (Xvfb and openbox), with the real
# core and the simulated wireless host, whose AirPlay sender is the one phone: the toolbar's
# buttons open the driver panel, the log dialog and a tool panel's placeholder, the driver panel's
# "连接当前设备" switches to the USB control panel; Esc and a click on the veil close, a click inside
# a panel does not, and the title bar's theme button stays usable above the veil. The veil is
# read back as the colour of a point of the content area; each scene is photographed in both
# themes.
#   program_panels_desktop.sh <Tavrin_IOS> <core runtime folder> <screenshot folder>
set -euo pipefail
program="$1"
runtime="$2"
shots="$3"
mkdir -p "$shots"
work="$(mktemp -d)"
source "$(dirname "$0")/desktop_session.sh"
start_desktop
private_home
mkdir -p "$work/host"
export TAVRIN_RUNTIME_DIR="$runtime" TAVRIN_SIM_HOST_DIR="$work/host" TAVRIN_SIM_HOST_SCENARIO=idle

# Where to click in the 1440 x 900 window: the title bar's theme button from its right edge, the
# toolbar's buttons and the driver panel's parts as they lie with the project's fonts.
theme_x=$(( 1440 - 8 - 214 + 34 + 10 + 17 ))
tool_window=(373 70)
tool_driver=(629 70)
tool_logs=(969 70)
driver_connect=(1081 754)
driver_heading=(726 197)
# A point of the content area beside every panel, and one inside the driver panel only.
beside=(100 500)
driver_only=(320 400)

click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }
colour_at() { import -window "$window" -crop "1x1+$1+$2" -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}'; }
shot() { import -window "$window" "$shots/$1.png" || fail "screenshot $1"; }
veiled() { [[ "$(colour_at "${beside[@]}")" != "$closed_colour" ]]; }
unveiled() { [[ "$(colour_at "${beside[@]}")" == "$closed_colour" ]]; }
# open_with <what> <x> <y>: a click that must raise the veil.
open_with() {
    click "$2" "$3"
    wait_for 5 "the veil for $1" veiled
    sleep 0.4
}

"$program" >"$work/host.log" 2>&1 &
children+=($!)
wait_for 30 "the workbench window" sh -c "xdotool search --onlyvisible --name '塔文苹果投屏' | head -1 | grep -q ."
window="$(xdotool search --onlyvisible --name '塔文苹果投屏' | head -1)"
wait_for 20 "the simulated wireless host's start" test -s "$work/host/starts.txt"
wait_for 20 "the AirPlay sender as a phone" sh -c "grep -q 'AirPlay connected: Alice iPhone' \"\$(find '$XDG_DATA_HOME' -name capture.txt | head -1)\""
sleep 1

for theme in light dark; do
    if [[ "$theme" == dark ]]; then
        click "$theme_x" 22
        sleep 0.5
    fi
    closed_colour="$(colour_at "${beside[@]}")"
    echo "== $theme: the content's colour beside the panels $closed_colour"

    echo "== $theme: 驱动管理, a click inside it, then 连接当前设备 and Esc"
    open_with "the driver panel" "${tool_driver[@]}"
    shot "driver-$theme"
    click "${driver_heading[@]}"
    sleep 0.4
    veiled || fail "a click inside the driver panel closed it"
    inside="$(colour_at "${driver_only[@]}")"
    click "${driver_connect[@]}"
    wait_for 5 "the switch to the control panel" sh -c "[ \"\$(import -window '$window' -crop 1x1+${driver_only[0]}+${driver_only[1]} -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}')\" != '$inside' ]"
    veiled || fail "the switch to the control panel closed the host"
    sleep 0.4
    shot "connect-$theme"
    xdotool key Escape
    wait_for 5 "Esc to close the control panel" unveiled

    echo "== $theme: 运行日志 and a click on the veil"
    open_with "the log dialog" "${tool_logs[@]}"
    shot "logs-$theme"
    click "${beside[@]}"
    wait_for 5 "the veil's click to close the log dialog" unveiled

    echo "== $theme: 窗口管理 shows the placeholder"
    open_with "the placeholder" "${tool_window[@]}"
    shot "placeholder-$theme"
    if [[ "$theme" == light ]]; then
        echo "== the theme button above the veil leaves the panel open"
        click "$theme_x" 22
        sleep 0.6
        open_colour="$(colour_at "${beside[@]}")"
        shot "placeholder-switched-to-dark"
        xdotool key Escape
        sleep 0.6
        [[ "$(colour_at "${beside[@]}")" != "$open_colour" ]] || fail "the theme button closed the panel"
        click "$theme_x" 22
        sleep 0.6
    else
        xdotool key Escape
        wait_for 5 "Esc to close the placeholder" unveiled
    fi
done
grep -q "Segmentation\|QML root object creation failed" "$work/host.log" && fail "the workbench reported a fault"
kill -0 "${children[-1]}" || fail "the workbench ended during the run"
echo "PASS"
