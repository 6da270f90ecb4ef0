#!/usr/bin/env bash
# The real workbench program's tool panels over a phone on the emulated USB bus, mirrored and
# controlled through the stand-in bridge, on a desktop of its own (Xvfb and openbox). The
# simulated wireless host's sender is a second phone, connected and never ready to control.
# Device actions: "返回主屏幕" on the ready phone reaches the bridge as the home button (the
# consumer page's Menu usage, 0x0C 0x40) pressed and let go, its line says "已发送"; with the
# sender picked too, the sender is left out ("未就绪") and the bridge gets the button once more.
# Key mapping: the suggested "J", its point picked on the live picture a quarter across and three
# quarters down, saved (jq) and switched on: the J key reaches the bridge as a tap there.
# Local API: switched on with "输入与文本剪贴板" ticked and saved; curl, with the key copied after
# "显示" (xclip), takes the phone's control lease and taps through it; unticking the permission
# ends the lease: the status says no lease, and with the permission ticked again the old lease is
# refused while a new one is granted.
# Audio settings, the program playing to a PulseAudio server of the run's own: "全部设备静音"
# silences the sink's monitor (parec, sox) and is kept as "audio.muted" (jq); switched off, the
# phone's tone comes back.
# Last, two ready phones on the bus beside the sender: "返回主屏幕" with "全选" reaches both bridges
# as the home button, each pressed and let go once, and the sender is left out.
#   program_bus_tools_desktop.sh <Tavrin_IOS> <core runtime folder> <configuration switch tool>
#       <driver manager stand-in> <stand-in bridge> <phone on bus host> <screenshot folder>
set -euo pipefail
program="$1" runtime="$2" bus_host="$6" shots="$7"
source "$(dirname "$0")/desktop_session.sh"
source "$(dirname "$0")/usb_phones_session.sh"
source "$(dirname "$0")/bus_phone_session.sh"
start_desktop
program_environment "$runtime" idle
prepare_bus_program "$program" "$3" "$4" "$5"
# A PulseAudio server of the run's own, its one sink a null sink whose monitor parec reads; its
# folders stay below the run's.
mkdir -p "$work/pulse"
HOME="$work/pulse" XDG_RUNTIME_DIR="$work/pulse" XDG_CONFIG_HOME="$work/pulse/config" \
    PULSE_RUNTIME_PATH="$work/pulse/runtime" PULSE_STATE_PATH="$work/pulse/state" \
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=yes --system=no -F /dev/null \
        --log-target="file:$work/pulse/daemon.log" -L "module-null-sink sink_name=phones" \
        -L "module-native-protocol-unix auth-anonymous=1 socket=$work/pulse/native" &
children+=($!)
export PULSE_SERVER="unix:$work/pulse/native"
wait_for 10 "the private PulseAudio server" pactl info

# Where to click in the 1440 x 900 window, as the parts lie with the project's fonts: the
# toolbar's "设备操作", "键位映射", "本地API" and "音频设置".
tool_actions=(466 70)
tool_mapping=(543 70)
tool_api=(886 70)
tool_audio=(811 70)
# The audio settings panel's "全部设备静音" switch.
audio_mute=(973 387)
# The device actions panel: "全选", "返回主屏幕" and "执行操作" (left of the hint once one shows).
actions_all=(898 250)
action_home=(582 413)
actions_execute=(954 767)
actions_execute_hinted=(921 767)
# The key mapping panel: "在画面上选点", "启用键位映射" and "保存映射".
mapping_pick=(641 536)
mapping_toggle=(737 536)
mapping_save=(1024 749)
# The local API panel: its switch, the port, the key and "显示", "输入与文本剪贴板", "保存配置".
api_switch=(983 296)
api_port=(577 448)
api_key=(684 513)
api_reveal=(972 513)
api_control=(572 579)
api_save=(963 729)

click() { xdotool mousemove --window "$window" "$1" "$2" click 1; sleep 0.4; }
type_into() {
    click "$1" "$2"
    xdotool key ctrl+a BackSpace
    xdotool type --delay 20 "$3"
    xdotool key Return
}
buttons_down_up() { jq -sc '[.[] | select(.kind == "button_event") | [.state, .usagePage, .usageCode]] | .[-2:]' \
    | grep -qx '\[\["down",12,64\],\["up",12,64\]\]'; }
action_lines() { grep -a "ui_event 设备操作" "$(find "$XDG_DATA_HOME" -name capture.txt | head -1)" | sed 's/.*ui_event //'; }

start_bus_program "$bus_host"
wait_for 30 "the sender as the second phone" log_has "设备 002: "
sleep 1

echo "== 设备操作: 返回主屏幕 on the ready phone"
click "${tool_actions[@]}"
sleep 1
click "${action_home[@]}"
shot actions-chosen
[[ -z "$(bridge_frames_since 0 | jq -c 'select(.kind == "button_event")')" ]] || fail "a choice alone sent the button"
execute_home() { click "${actions_execute[@]}"; }
at_bridge 10 "返回主屏幕 as the home button at the bridge" execute_home buttons_down_up
wait_for 5 "the phone's line" sh -c "grep -a 'ui_event 设备操作 001: home sent' '$(find "$XDG_DATA_HOME" -name capture.txt | head -1)'"
sleep 0.5
shot actions-home-sent

echo "== 全选: the sender is left out, the ready phone gets the button once more"
click "${actions_all[@]}"
sleep 0.5
execute_all() { click "${actions_execute_hinted[@]}"; }
at_bridge 10 "the second home button at the bridge" execute_all buttons_down_up
sleep 1
shot actions-all
action_lines | grep -q "^设备操作 002" && fail "the sender, not ready to control, was sent the button: $(action_lines | tr '\n' ' ')"
echo "lines: $(action_lines | tr '\n' ' ')"
xdotool key Escape
sleep 0.5

echo "== 键位映射: J picked on the live picture, saved, switched on, pressed"
click "${tool_mapping[@]}"
sleep 1
shot mapping-open
click "${mapping_pick[@]}"
sleep 1
import -window "$window" -depth 8 "$work/picker.png"
cp "$work/picker.png" "$shots/mapping-picker.png"
# The phone's colour bars: the red one on the left, the cyan one on the right bound the picture.
bar_box() { convert "$work/picker.png" -fuzz 12% -fill black +opaque "$1" -fill white -opaque "$1" -trim -format '%w %h %X %Y\n' info:; }
read -r red_w picture_h picture_x picture_y < <(bar_box '#FF240C')
read -r cyan_w _ cyan_x _ < <(bar_box '#00D7F2')
picture_w=$(( cyan_x + cyan_w - picture_x ))
echo "the picture: ${picture_w}x${picture_h} at ${picture_x},${picture_y}"
(( picture_w > 100 && picture_h > 2 * picture_w )) || fail "no phone picture in the picker: ${picture_w}x${picture_h}"
click $(( picture_x + picture_w / 4 )) $(( picture_y + picture_h * 3 / 4 ))
click "${mapping_save[@]}"
config="$(find "$XDG_CONFIG_HOME" -name config.json | head -1)"
# A click lands on a whole pixel: a quarter of the picture is within a percent of 25.
mapped() { jq -e '.control.keyMappings["001"][0] | .key == "J" and .action == "tap" and (.x - 25 | fabs) <= 1 and (.y - 75 | fabs) <= 1' "$config"; }
wait_for 5 "config.json to hold J near 25 %, 75 %" mapped
read -r saved_x saved_y < <(jq -r '.control.keyMappings["001"][0] | "\(.x) \(.y)"' "$config")
echo "saved: J at $saved_x %, $saved_y %"
click "${mapping_toggle[@]}"
sleep 0.5
shot mapping-on
xdotool key Escape
sleep 0.5
press_j() { xdotool key j; }
tapped_at_saved_point() {
    jq -sc '[.[] | .points[]? | [.action, .normalizedX, .normalizedY]] | .[-2:]' \
        | jq -e --argjson x "$saved_x" --argjson y "$saved_y" \
            '.[0][0] == "down" and .[1][0] == "up" and all(.[]; (.[1] * 100 - $x | fabs) < 0.01 and (.[2] * 100 - $y | fabs) < 0.01)'
}
at_bridge 10 "J as a tap at the saved point" press_j tapped_at_saved_point
shot mapping-pressed

echo "== 本地API: on with 输入与文本剪贴板, saved; curl holds the lease"
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
clipboard() { xclip -o -selection clipboard 2>/dev/null || true; }
# api <method> <path> [lease] [body]: curl's answer from the API with the copied key, the code on
# the last line.
api() {
    curl -s --max-time 5 -X "$1" -H "Authorization: Bearer $key" ${3:+-H "X-Control-Lease: $3"} \
        ${4:+-H "Content-Type: application/json" --data "$4"} -w '\n%{http_code}' "http://127.0.0.1:$port$2" || true
}
code_of() { tail -1 <<<"$1"; }
click "${tool_api[@]}"
sleep 1
click "${api_switch[@]}"
port="$(free_port)"
type_into "${api_port[@]}" "$port"
click "${api_control[@]}"
click "${api_save[@]}"
click "${api_reveal[@]}"
click "${api_key[@]}"
xdotool key ctrl+a ctrl+c
wait_for 5 "the shown key on the clipboard" sh -c "xclip -o -selection clipboard | grep -Eq '^[0-9a-f]{32,}$'"
key="$(clipboard)"
shot api-control-on
answer="$(api POST /v1/devices/001/lease "" "{}")"
[[ "$(code_of "$answer")" == 200 ]] || fail "the lease was not granted: $answer"
lease="$(head -1 <<<"$answer" | jq -r .token)"
echo "lease: ${lease:0:8}… for $(head -1 <<<"$answer" | jq -r .expiresIn) s"
jq -e '.leaseActive == true' <<<"$(api GET /v1/status | head -1)" >/dev/null || fail "the status shows no lease"
tap_through_lease() {
    local answer
    answer="$(api POST /v1/devices/001/tap "$lease" '{"x":0.5,"y":0.25}')"
    [[ "$(code_of "$answer")" == 200 ]] || fail "the tap through the lease was refused: $answer"
}
tapped_at_api_point() {
    jq -sc '[.[] | .points[]? | [.action, .normalizedX, .normalizedY]] | .[-2:]' \
        | grep -qx '\[\["down",0.5,0.25\],\["up",0.5,0.25\]\]'
}
at_bridge 10 "the API's tap at the bridge" tap_through_lease tapped_at_api_point

echo "== unticking 输入与文本剪贴板 ends the lease"
click "${api_control[@]}"
sleep 0.5
shot api-control-off
jq -e '.leaseActive == false' <<<"$(api GET /v1/status | head -1)" >/dev/null || fail "the lease outlived the permission"
answer="$(api POST /v1/devices/001/tap "$lease" '{"x":0.5,"y":0.5}')"
[[ "$(code_of "$answer")" == 403 ]] || fail "a tap without the permission was answered: $answer"
click "${api_control[@]}"
sleep 0.3
answer="$(api POST /v1/devices/001/tap "$lease" '{"x":0.5,"y":0.5}')"
[[ "$(code_of "$answer")" == 409 ]] || fail "the ended lease still taps: $answer"
answer="$(api POST /v1/devices/001/lease "" "{}")"
[[ "$(code_of "$answer")" == 200 ]] || fail "no new lease after the old one ended: $answer"
echo "old lease refused, a new one granted"
shot api-control-again

xdotool key Escape
sleep 0.5

echo "== 全部设备静音: the sink's monitor falls silent"
# The RMS amplitude of 1.5 s of the sink's monitor (sox, full scale 1).
loudness() {
    timeout 1.5 parec -d phones.monitor --format=s16le --rate=48000 --channels=2 >"$work/monitor.raw" || true
    sox -t raw -r 48000 -e signed -b 16 -c 2 "$work/monitor.raw" -n stat 2>&1 | awk '/RMS +amplitude/ { print $3 }'
}
audible() { awk -v level="$(loudness)" 'BEGIN { exit !(level > 0.05) }'; }
silent() { awk -v level="$(loudness)" 'BEGIN { exit !(level == 0) }'; }
wait_for 20 "the bus phone's tone on the sink" audible
echo "before: RMS $(loudness)"
click "${tool_audio[@]}"
sleep 1
click "${audio_mute[@]}"
wait_for 10 "silence on the sink's monitor" silent
echo "muted: RMS $(loudness)"
wait_for 5 "audio.muted in config.json" jq -e '.audio.muted == true' "$config"
shot audio-muted
click "${audio_mute[@]}"
wait_for 10 "the tone back on the sink" audible
jq -e '.audio.muted == false' "$config" >/dev/null || fail "config.json still holds the mute"

grep -q "Segmentation\|QML root object creation failed" "$work/host.log" && fail "the workbench reported a fault"
kill -0 "$host_pid" || fail "the workbench ended during the run"

echo "== two ready phones on the bus and the sender, 全选: 返回主屏幕 reaches both bridges"
restart_over_two_bus_phones "$bus_host"
window="$workbench"
wait_for 30 "the sender as the third phone" log_has "设备 003: "
sleep 1
click "${tool_actions[@]}"
sleep 1
click "${action_home[@]}"
click "${actions_all[@]}"
sleep 0.5
shot actions-two-ready-chosen
# Each bridge gets the home button once, pressed and let go; the two bridges' lines may interleave.
home_buttons_by_bridge() {
    awk -v mark="$1" 'NR > mark' "$work/standin/record.jsonl" \
        | jq -sc '[.[] | select(.frame.kind? == "button_event") | [.udid, .frame.state, .frame.usagePage, .frame.usageCode]]
            | group_by(.[0]) | map({(.[0][0]): map(.[1:])}) | add // {}'
}
two_home_buttons() {
    cat >/dev/null
    home_buttons_by_bridge "$home_mark" | jq -e --arg a "$bus_udid" --arg b "$second_bus_udid" \
        '. == {($a): [["down",12,64],["up",12,64]], ($b): [["down",12,64],["up",12,64]]}'
}
execute_all_marked() { home_mark="$(record_lines)"; execute_all; }
at_bridge 10 "返回主屏幕 as the home button at both bridges" execute_all_marked two_home_buttons
echo "at the bridges: $(home_buttons_by_bridge "$home_mark")"
sleep 1
shot actions-two-ready-sent
[[ "$(action_lines | sort)" == $'设备操作 001: home sent\n设备操作 002: home sent' ]] \
    || fail "not both bus phones sent the button, the sender left out: $(action_lines | tr '\n' ' ')"
echo "PASS"
