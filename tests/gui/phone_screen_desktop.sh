#!/usr/bin/env bash
# The phone screen on a desktop of its own (Xvfb and openbox) with a real pointer: screenshots of
# every state word at card and window size, then drags driven with xdotool whose touches the host
# prints: released outside the window, the activation taken away, the view destroyed mid-drag.
#   phone_screen_desktop.sh <screen_host> <screenshot folder>
set -euo pipefail
host="$1"
shots="$2"
source "$(dirname "$0")/desktop_session.sh"
start_desktop

# start_host <arguments...>: a fresh host; `window` is its phone window.
start_host() {
    launch_host "$host" "$@"
    await_host_window '^手机画面$'
    sleep 0.8
}
touches() { sed -n 's/.*touch \(.*\)$/\1/p' "$work/host.log"; }
# check_touches <what>: the touches form one gesture: one down first, moves, one up last.
check_touches() {
    local list
    list="$(touches)"
    [[ "$(head -1 <<<"$list")" == down* ]] || fail "$1: no down first: $list"
    [[ "$(tail -1 <<<"$list")" == up* ]] || fail "$1: no up last: $list"
    [[ "$(grep -c '^up' <<<"$list")" == 1 ]] || fail "$1: not exactly one up: $list"
    [[ "$(grep -c '^down' <<<"$list")" == 1 ]] || fail "$1: not exactly one down: $list"
    awk '{ if ($2 < 0 || $2 > 1 || $3 < 0 || $3 > 1) bad = 1 } END { exit bad }' <<<"$list" \
        || fail "$1: a point outside 0..1: $list"
}

echo "== screenshots"
start_host gallery card 0
shot "states-card"
stop_host
for page in 0 1 2; do
    start_host gallery window "$page"
    shot "states-window-$page"
    stop_host
done

echo "== a drag released outside the window"
start_host drag
xdotool windowactivate --sync "$window" || true
xdotool mousemove --window "$window" 200 400 mousedown 1
sleep 0.2
xdotool mousemove --window "$window" 300 500
sleep 0.1
xdotool mousemove --window "$window" 600 -50
sleep 0.1
xdotool mousemove --window "$window" 900 -80
sleep 0.2
xdotool mouseup 1
wait_for 5 "the up of the drag" sh -c "grep -q 'touch up' '$work/host.log'"
check_touches "released outside"
touches | grep -q '^move 1.000 0.000$' || fail "no move clamped to the top right corner: $(touches)"
[[ "$(touches | tail -1)" == "up 1.000 0.000" ]] || fail "the up is not at the last clamped point: $(touches)"
stop_host

echo "== another window activated mid-drag"
"$host" other >"$work/other.log" 2>&1 &
children+=($!)
wait_for 20 "the other window" sh -c "xdotool search --onlyvisible --name '^其他窗口$' | head -1 | grep -q ."
other="$(xdotool search --onlyvisible --name '^其他窗口$' | head -1)"
start_host drag
xdotool windowactivate --sync "$window" || true
wait_for 5 "the phone window active" host_line "active true"
xdotool mousemove --window "$window" 200 400 mousedown 1
sleep 0.2
xdotool mousemove --window "$window" 220 430
sleep 0.2
: >"$work/activation.mark"
xdotool windowactivate "$other" || true
wait_for 5 "the phone window inactive" host_line "active false"
wait_for 5 "the up after the deactivation" sh -c "grep -q 'touch up' '$work/host.log'"
xdotool mousemove --window "$window" 250 460
sleep 0.1
xdotool mousemove --window "$window" 260 480
sleep 0.2
xdotool mouseup 1
sleep 0.5
check_touches "activation taken away"
[[ "$(touches | tail -1)" == up* ]] || fail "touches after the deactivation: $(touches)"
stop_host

echo "== the view destroyed mid-drag"
start_host drag
xdotool windowactivate --sync "$window" || true
xdotool mousemove --window "$window" 200 400 mousedown 1
sleep 0.2
xdotool mousemove --window "$window" 210 420
sleep 0.2
xdotool key d
wait_for 5 "the view destroyed" host_line "destroyed"
wait_for 5 "the up of the destroyed view" sh -c "grep -q 'touch up' '$work/host.log'"
xdotool mousemove --window "$window" 230 440
sleep 0.1
xdotool mouseup 1
sleep 0.3
check_touches "view destroyed"
stop_host
echo "PASS"
