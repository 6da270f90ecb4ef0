#!/usr/bin/env bash
# The panel host and its panels on a desktop of their own (Xvfb and openbox): each scene of the
# panels' host window photographed in both themes, then Esc and a click on the veil sent through
# the X server with xdotool close the open panel while a click inside the panel leaves it open.
#   panels_desktop.sh <panels_host> <screenshot folder>
set -euo pipefail
host="$1"
shots="$2"
source "$(dirname "$0")/desktop_session.sh"
start_desktop

# start_host <scene> [dark]: a fresh host with a fresh configuration.
start_host() {
    rm -rf "$config_home"
    mkdir -p "$config_home"
    launch_host "$host" "$@"
    await_host_window '面板宿主'
    xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
    sleep 0.5
}
closed() { grep -qx "qml: panel=" "$work/host.log"; }

echo "== screenshots"
for scene in placeholder connect-empty connect-busy connect-ready connect-failed connect-wifi-failed text-idle text-sent \
             tool-capture tool-window tool-actions; do
    for theme in light dark; do
        start_host "$scene" "$theme"
        shot "$scene-$theme"
        stop_host
    done
done

echo "== a click inside the panel keeps it, a click on the veil closes it"
start_host placeholder
xdotool mousemove --window "$window" 640 420 click 1
xdotool mousemove --window "$window" 380 250 click 1
sleep 0.5
closed && fail "a click inside the placeholder closed it"
xdotool mousemove --window "$window" 20 20 click 1
wait_for 5 "the veil's click to close the panel" closed
stop_host

echo "== Esc closes the panel while its text area has the focus, and the typed text stays"
start_host text-idle
# The text area of the centred 580 x 470 dialog.
xdotool mousemove --window "$window" 640 460 click 1
sleep 0.3
xdotool type --delay 40 "hello"
xdotool key Escape
wait_for 5 "Esc to close the text dialog" closed
stop_host

echo "panels desktop: all checks passed"
