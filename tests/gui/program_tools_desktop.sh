#!/usr/bin/env bash
# The real workbench program's local API and media output panels on a desktop of their own (Xvfb
# and openbox), with the real core and the simulated wireless host, whose AirPlay sender is the one
# phone.
# Local API: the switch and a free port, "保存配置" starts the listener; the masked key gives the
# clipboard nothing, the key copied after "显示" (read back with xclip) lets curl list the phone; a
# new port moves the listener; config.json holds what was chosen and the key only protected (jq).
# Media output, with the sender mirroring 64 x 48 pictures: "开始录制" for about 3 s, then
# "停止录制"; the staged file is H.264 at the phone's size and about 3 s long (ffprobe); "丢弃"
# deletes it and its entry. Before that, streaming to a local RTMP receiver (`ffmpeg -listen 1`)
# gives the receiver the sender's video. The run has a network namespace of its own, so the
# receiver's fixed port meets nothing else on the machine. Last, the key mapping panel's suggested
# "J": its point picked on the live picture at a known pixel (a quarter across, three quarters
# down) is saved as 25 %, 75 % (jq).
#   program_tools_desktop.sh <Tavrin_IOS> <core runtime folder> <screenshot folder>
set -euo pipefail
source "$(dirname "$0")/private_network.sh"
program="$1"
runtime="$2"
shots="$3"
source "$(dirname "$0")/desktop_session.sh"
start_desktop
source "$(dirname "$0")/program_session.sh"

# Where to click in the 1440 x 900 window, as the toolbar and the centred 600 x 570 panel lie
# with the project's fonts.
tool_api=(886 70)
api_switch=(983 295)
api_port=(575 448)
api_save=(963 729)
api_key=(684 513)
api_reveal=(970 513)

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
end_child "$host_pid"

echo "== the media output panel over the mirrored sender"
rm -rf "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$work/host"
mkdir -p "$work/host"
export TAVRIN_SIM_HOST_SCENARIO=mirror
# Four grey 64 x 48 I420 pictures for the sender to mirror.
head -c $(( 64 * 48 * 3 / 2 * 4 )) /dev/zero | tr '\0' '\200' >"$work/host/frames.yuv"
echo "64 48" >"$work/host/frames.size"

# Where to click in the 1440 x 900 window, as the phone card, the toolbar and the centred
# 680 x 650 panel lie with the project's fonts.
phone_card=(424 300)
tool_output=(715 70)
stream_url=(883 578)
stream_button=(995 632)
# A running job's source line pushes the cards down.
stream_stop=(995 658)
record_button=(995 479)
stop_button=(995 505)
scroll_point=(720 560)
# The pending row of the scrolled-down content.
discard_button=(1013 679)

staged() { find "$XDG_DATA_HOME" -path '*recordings*' -name '*.mp4' | head -1; }

start_program "$program"
wait_for 20 "the sender's pictures" log_has "event=first_frame"
click "${phone_card[@]}"
sleep 0.5
click "${tool_output[@]}"
sleep 1
shot "output-open"

echo "== streaming to a local RTMP receiver"
ffmpeg -hide_banner -loglevel error -listen 1 -i rtmp://127.0.0.1:1935/live/phone -c copy -f flv "$work/received.flv" \
    >"$work/receiver.log" 2>&1 &
receiver=$!
children+=("$receiver")
sleep 0.5
click "${stream_url[@]}"
xdotool key ctrl+a BackSpace
xdotool type --delay 20 "rtmp://127.0.0.1:1935/live/phone"
xdotool key Return
click "${stream_button[@]}"
# The receiver writes once it has probed the stream, which a still picture fills only slowly, or
# when the stream ends: it is read after "停止推流".
sleep 3
shot "output-streaming"
click "${stream_stop[@]}"
receiver_ended() { ! kill -0 "$receiver" 2>/dev/null; }
wait_for 15 "the receiver to end with the stream" receiver_ended
end_child "$receiver"
received="$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height -of json "$work/received.flv")"
echo "receiver: $(jq -c . <<<"$received")"
jq -e '.streams[0].codec_name == "h264" and .streams[0].width == 64' <<<"$received" >/dev/null \
    || fail "the receiver got no H.264 video: $received $(cat "$work/receiver.log")"

echo "== about 3 s recorded"
click "${record_button[@]}"
sleep 3
shot "output-recording"
click "${stop_button[@]}"
wait_for 20 "the staged recording" sh -c "find '$XDG_DATA_HOME' -path '*recordings*' -name '*.mp4' -size +0 | grep -q ."
file="$(staged)"
wait_for 20 "ffmpeg to finish the file" sh -c "ffprobe -v error -show_entries format=duration -of csv=p=0 '$file' | grep -q ."
probe="$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height -show_entries format=duration -of json "$file")"
echo "ffprobe: $(jq -c . <<<"$probe")"
jq -e '.streams[0].codec_name == "h264" and .streams[0].width == 64 and .streams[0].height == 48' <<<"$probe" >/dev/null \
    || fail "the recording is not H.264 at 64 x 48: $probe"
jq -e '(.format.duration | tonumber) > 2.0 and (.format.duration | tonumber) < 4.5' <<<"$probe" >/dev/null \
    || fail "the recording does not last about 3 s: $probe"

echo "== 丢弃 deletes the staged file"
for i in $(seq 10); do xdotool mousemove --window "$window" "${scroll_point[@]}" click 5; done
sleep 0.5
shot "output-pending"
click "${discard_button[@]}"
wait_for 5 "丢弃 to delete the staged file" sh -c "[ ! -e '$file' ]"
config="$(find "$XDG_CONFIG_HOME" -name config.json | head -1)"
jq -e '(.output.pending // []) | length == 0' "$config" >/dev/null || fail "config.json still lists the recording"
sleep 0.3
shot "output-discarded"

echo "== 键位映射: the suggested J, its point picked on the live picture, saved"
tool_mapping=(542 70)
mapping_pick=(641 536)
mapping_save=(1024 749)
# The toolbar lies under the veil of the open panel: Esc first.
xdotool key Escape
sleep 0.5
click "${tool_mapping[@]}"
sleep 1
shot "mapping-open"
click "${mapping_pick[@]}"
sleep 1
shot "mapping-picker"
# The picture is the one patch of the sender's grey in the window: its bounding box is where the
# picker paints it.
grey="$(import -window "$window" -crop 1x1+720+450 -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}')"
read -r picture_w picture_h picture_x picture_y < <(import -window "$window" -depth 8 png:- \
    | convert - -fill black +opaque "$grey" -fill white -opaque "$grey" -trim -format '%w %h %X %Y\n' info:)
echo "the picture: ${picture_w}x${picture_h} at ${picture_x},${picture_y} ($grey)"
click $(( picture_x + picture_w / 4 )) $(( picture_y + picture_h * 3 / 4 ))
sleep 0.5
click "${mapping_save[@]}"
mapped() { jq -e '.control.keyMappings["001"][0] | .key == "J" and .action == "tap" and .x == 25 and .y == 75' "$config"; }
config="$(find "$XDG_CONFIG_HOME" -name config.json | head -1)"
wait_for 5 "config.json to hold J at 25 %, 75 %" mapped
shot "mapping-saved"

grep -q "Segmentation\|QML root object creation failed" "$work/host.log" && fail "the workbench reported a fault"
kill -0 "$host_pid" || fail "the workbench ended during the run"
echo "program tools desktop: all checks passed"
