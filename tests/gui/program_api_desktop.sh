#!/usr/bin/env bash
# The real workbench program's local API panel on a desktop of its own (Xvfb and openbox), with the
# real core and the simulated wireless host, whose AirPlay sender is the one phone: the switch and
# a free port, "保存配置" starts the listener; the masked key gives the clipboard nothing, the key
# copied after "显示" (read back with xclip) lets curl list the phone; a new port moves the
# listener; the saved configuration holds what was chosen (jq).
#   program_api_desktop.sh <Tavrin_IOS> <core runtime folder> <screenshot folder>
set -euo pipefail
program="$1"
runtime="$2"
shots="$3"
source "$(dirname "$0")/desktop_session.sh"
source "$(dirname "$0")/program_session.sh"
start_desktop
program_environment "$runtime"

# Where to click in the 1440 x 900 window, as the toolbar and the centred 600 x 570 panel lie
# with the project's fonts.
tool_api=(886 70)
api_switch=(983 295)
api_port=(575 448)
api_save=(963 729)
api_key=(684 513)
api_reveal=(970 513)

click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
# type_into <x> <y> <text>: replaces a field's text and finishes the editing with Enter.
type_into() {
    click "$1" "$2"
    xdotool key ctrl+a BackSpace
    xdotool type --delay 20 "$3"
    xdotool key Return
}
clipboard() { xclip -o -selection clipboard 2>/dev/null || true; }
# api <port> <path>: curl's answer from the API with the copied key; the code on the last line.
api() { curl -s --max-time 5 -H "Authorization: Bearer $key" -w '\n%{http_code}' "http://127.0.0.1:$1$2" || true; }
listens() { [[ "$(api "$1" /v1/status | tail -1)" == 200 ]]; }

start_program "$program"

echo "== 本地API: the switch, a free port, 保存配置"
click "${tool_api[@]}"
sleep 1
shot "api-closed"
click "${api_switch[@]}"
first_port="$(free_port)"
type_into "${api_port[@]}" "$first_port"
sleep 0.3
shot "api-switched-on"
click "${api_save[@]}"

echo "== the masked key gives the clipboard nothing"
printf 'nothing copied' | xclip -i -selection clipboard
click "${api_key[@]}"
xdotool key ctrl+a ctrl+c
sleep 0.3
[[ "$(clipboard)" == "nothing copied" ]] || fail "the masked key reached the clipboard"

echo "== 显示, then the key copied by the keyboard"
click "${api_reveal[@]}"
sleep 0.3
click "${api_key[@]}"
xdotool key ctrl+a ctrl+c
wait_for 5 "the shown key on the clipboard" sh -c "xclip -o -selection clipboard | grep -Eq '^[0-9a-f]{32,}$'"
key="$(clipboard)"
shot "api-listening"
answer="$(api "$first_port" /v1/devices)"
[[ "$(tail -1 <<<"$answer")" == 200 ]] || fail "GET /v1/devices answered: $answer"
grep -q '"id":"001"' <<<"$answer" || fail "the phone is not listed: $answer"

echo "== a new port moves the listener"
second_port="$(free_port)"
type_into "${api_port[@]}" "$second_port"
click "${api_save[@]}"
wait_for 5 "the listener on the new port" listens "$second_port"
listens "$first_port" && fail "the old port still answers"
config="$(find "$XDG_CONFIG_HOME" -name config.json | head -1)"
saved() { jq -e ".localApi.port == $second_port and .localApi.enabled == true" "$config"; }
wait_for 5 "config.json to hold the new port and the switch" saved
# The key is kept only in its protected form.
grep -q "$key" "$config" && fail "config.json holds the key in the clear"
shot "api-moved"

grep -q "Segmentation\|QML root object creation failed" "$work/host.log" && fail "the workbench reported a fault"
kill -0 "$host_pid" || fail "the workbench ended during the run"
echo "program api desktop: all checks passed"
