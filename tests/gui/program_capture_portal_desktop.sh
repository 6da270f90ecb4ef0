#!/usr/bin/env bash
# The real workbench program's screenshot dialog over two mirroring phones on a desktop of its
# own (Xvfb and openbox), with the real core: a phone on the emulated USB bus (its colour bars,
# 1170 x 2532, controlled through the stand-in bridge) and the simulated wireless host's sender
# (grey 64 x 48 pictures). A private session bus carries the desktop portal's stand-in.
# "更改" asks the portal's FileChooser for a folder (OpenFile with "directory", recorded by the
# stand-in) and the dialog saves there from then on; "截取所选设备" over both writes two PNGs of
# their frames' sizes (identify) with one stamp. About 3 s of the bus phone recorded in the media
# output panel and kept with "保存" land where the portal's SaveFile put them, H.264 at the
# phone's size (ffprobe), and leave no staged file or pending entry behind. With the bus phone's
# mirroring stopped ("停止投屏与控制"), the next capture writes the sender's picture only and
# shows the bus phone's line in the failure colour ("失败：").
#   program_capture_portal_desktop.sh <Tavrin_IOS> <core runtime folder> <configuration switch tool>
#       <driver manager stand-in> <stand-in bridge> <phone on bus host> <screenshot folder>
set -euo pipefail
program="$1" runtime="$2" bus_host="$6" shots="$7"
source "$(dirname "$0")/desktop_session.sh"
source "$(dirname "$0")/usb_phones_session.sh"
source "$(dirname "$0")/mixed_phones_session.sh"
source "$(dirname "$0")/bus_phone_session.sh"
start_desktop
program_environment "$runtime" mirror
grey_sender_pictures
prepare_bus_program "$program" "$3" "$4" "$5"

# The portal's stand-in answers every folder request with $work/chosen; the program meets it on
# a session bus of the run's own.
dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$work/bus.address" >"$work/dbus.log" 2>&1 &
children+=($!)
wait_for 10 "the private session bus to report its address" test -s "$work/bus.address"
export DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$work/bus.address")"
mkdir -p "$work/chosen"
# Debian's own Python: the one with the GObject bindings.
/usr/bin/python3 "$(dirname "$0")/../sim/portal/stand_in_portal.py" "$work/portal.jsonl" "$work/chosen" \
    >"$work/portal.log" 2>&1 &
children+=($!)
wait_for 10 "the portal's stand-in on the session bus" grep -q '^ready' "$work/portal.log"

# Where to click in the 1440 x 900 window, as the parts lie with the project's fonts: the
# toolbar's "全选", the sidebar's "截图保存" and "连接设备"; the screenshot dialog's "更改" and
# "截取所选设备"; the control panel's "停止投屏与控制".
select_all=(1265 70)
quick_capture=(52 166)
quick_connect=(51 252)
capture_change=(949 530)
capture_button=(944 654)
control_stop=(980 775)
# The toolbar's "录制输出"; its panel's "开始录制", "停止录制", a point to scroll at and, scrolled
# down, the pending recording's "保存".
tool_output=(715 70)
record_button=(995 479)
record_stop=(995 505)
scroll_point=(720 560)
save_button=(949 679)
# The dialog's first result line: the bus phone's.
first_result='400x16+450+572'

click() { xdotool mousemove --window "$window" "$1" "$2" click 1; sleep 0.4; }
pictures() { find "$work/chosen" -name '*.png' | sort; }
# The pixels of the failure colour (a strong red) in the first result line.
failure_pixels() {
    import -window "$window" -crop "$first_result" -depth 8 txt:- \
        | awk -F'[(),]' 'NR > 1 && $3 > 150 && $4 < 100 && $5 < 100 { n++ } END { print n + 0 }'
}

start_bus_program "$bus_host"
wait_for 30 "the sender's pictures" log_has "event=first_frame"
wait_for 30 "the sender as the second phone" log_has "设备 002: "
sleep 1

echo "== 更改: the folder chosen through the portal"
click "${select_all[@]}"
click "${quick_capture[@]}"
sleep 1
shot capture-open
click "${capture_change[@]}"
wait_for 10 "the portal's folder request" test -s "$work/portal.jsonl"
jq -e '.method == "OpenFile" and .directory == true and .title == "选择截图保存位置"' "$work/portal.jsonl" >/dev/null \
    || fail "the portal was asked: $(cat "$work/portal.jsonl")"
config="$(find "$XDG_CONFIG_HOME" -name config.json | head -1)"
chosen() { jq -e --arg folder "$work/chosen" '.capture.directory == $folder' "$config"; }
wait_for 5 "config.json to hold the chosen folder" chosen
sleep 0.5
shot capture-folder-changed

echo "== 截取所选设备: two pictures of their frames' sizes, one stamp"
click "${capture_button[@]}"
wait_for 10 "two pictures in the chosen folder" sh -c "[ \"\$(find '$work/chosen' -name '*.png' | wc -l)\" -ge 2 ]"
sleep 0.5
shot capture-two-saved
mapfile -t saved < <(pictures)
(( ${#saved[@]} == 2 )) || fail "expected two pictures: ${saved[*]}"
for picture in "${saved[@]}"; do echo "$(basename "$picture"): $(identify -format '%wx%h' "$picture")"; done
[[ "$(identify -format '%wx%h' "${saved[0]}")" == 1170x2532 ]] || fail "the bus phone's picture is not its frame's size"
[[ "$(identify -format '%wx%h' "${saved[1]}")" == 64x48 ]] || fail "the sender's picture is not its frame's size"
stamp() { basename "$1" .png | cut -d_ -f2-; }
[[ "$(basename "${saved[0]}")" =~ ^001_[0-9]{8}_[0-9]{6}_[0-9]{3}\.png$ && "$(stamp "${saved[0]}")" == "$(stamp "${saved[1]}")" \
    && "$(basename "${saved[1]}")" == "002_$(stamp "${saved[0]}").png" ]] || fail "the pictures do not share one stamp: ${saved[*]}"
(( $(failure_pixels) == 0 )) || fail "a failure line after two saved pictures"
xdotool key Escape
sleep 0.5

echo "== about 3 s of the bus phone recorded, 保存 through the portal's save dialog"
click "${tool_output[@]}"
sleep 1
click "${record_button[@]}"
sleep 3
click "${record_stop[@]}"
staged() { find "$XDG_DATA_HOME" -path '*recordings*' -name '*.mp4' | head -1; }
wait_for 20 "the staged recording" sh -c "find '$XDG_DATA_HOME' -path '*recordings*' -name '*.mp4' -size +0 | grep -q ."
file="$(staged)"
wait_for 20 "ffmpeg to finish the file" sh -c "ffprobe -v error -show_entries format=duration -of csv=p=0 '$file' | grep -q ."
for i in $(seq 10); do xdotool mousemove --window "$window" "${scroll_point[@]}" click 5; done
sleep 0.5
shot output-pending
click "${save_button[@]}"
kept="$work/chosen/$(basename "$file")"
wait_for 10 "the recording in the folder the save dialog chose" test -s "$kept"
jq -se --arg name "$(basename "$file")" '.[-1] | .method == "SaveFile" and .current_name == $name' "$work/portal.jsonl" >/dev/null \
    || fail "the portal was asked: $(tail -1 "$work/portal.jsonl")"
probe="$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height -show_entries format=duration -of json "$kept")"
echo "ffprobe: $(jq -c . <<<"$probe")"
jq -e '.streams[0].codec_name == "h264" and .streams[0].width == 1170 and .streams[0].height == 2532
       and (.format.duration | tonumber) > 2.0 and (.format.duration | tonumber) < 5.0' <<<"$probe" >/dev/null \
    || fail "the saved recording is not about 3 s of H.264 at 1170 x 2532: $probe"
[[ ! -e "$file" ]] || fail "the staged file stayed behind after 保存"
wait_for 5 "config.json to list no pending recording" sh -c "jq -e '(.output.pending // []) | length == 0' '$config'"
sleep 0.3
shot output-saved
xdotool key Escape
sleep 0.5

echo "== the bus phone's mirroring stopped: the sender's picture and a 失败： line"
click "${quick_connect[@]}"
sleep 1
click "${control_stop[@]}"
wait_for 15 "已手动停止。" log_has "已手动停止。"
xdotool key Escape
sleep 0.5
click "${quick_capture[@]}"
sleep 1
click "${capture_button[@]}"
wait_for 10 "a third picture" sh -c "[ \"\$(find '$work/chosen' -name '*.png' | wc -l)\" -ge 3 ]"
sleep 0.5
shot capture-one-failed
newest="$(comm -13 <(printf '%s\n' "${saved[@]}") <(pictures))"
[[ "$(basename "$newest")" == 002_*.png && "$(identify -format '%wx%h' "$newest")" == 64x48 ]] \
    || fail "the capture after the stop wrote: $newest"
(( $(failure_pixels) > 50 )) || fail "the bus phone's line is not shown as failed"

grep -q "Segmentation\|QML root object creation failed" "$work/host.log" && fail "the workbench reported a fault"
kill -0 "$host_pid" || fail "the workbench ended during the run"
echo "PASS"
