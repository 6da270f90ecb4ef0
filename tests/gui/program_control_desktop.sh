#!/usr/bin/env bash
# The real workbench program's USB control panel over USB phones on a desktop of its own (Xvfb and
# openbox): the real core, two phones of the simulated usbmuxd and umockdev's device tree, the
# program run from a folder of its own beside the configuration switch tool, the driver manager's
# stand-in (which writes down how it was started) and the control tests' stand-in bridge.
# "连接设备" opens the panel on the active phone, an iOS 16 one: it offers no control and starts
# no bridge. Picking the other phone starts its preparation; "打开驱动管理" starts the manager
# with "--select-device" and that phone's UDID. A name with markup shows as typed in the picker
# and in the text dialog's chips.
# Then a phone on the emulated USB bus (phone_on_bus_host: the streaming phone and its usbmuxd):
# the workflow mirrors it and connects its control through the stand-in bridge ("USB 控制已连接",
# six rows done); text typed into the text dialog and sent with Ctrl+Return reaches the bridge as
# those exact characters and is carried out ("桥接已执行"); in the phone's independent window a
# click reaches the bridge as "down" and "up" at the picture's middle, "返回主屏幕" as the home
# button, and `wmctrl -c` during a drag as exactly one "up"; "停止投屏与控制" stops both
# ("已手动停止。"); "开始连接" on the same phone mirrors it and connects its control again; texts
# the bridge refuses, fails and never answers (the program's minute runs out) show "发送失败", the
# dialog reopened while one is sending starts its summary again. Started afresh with a bridge that
# finds no touch surface, the control fails at "初始化控制服务". Last, two phones on the bus, both
# made ready: one text reaches both bridges; texts of 65536 UTF-8 bytes (16384 emoji, CJK,
# combining marks) reach both whole, one byte more is refused at once ("发送失败：控制通道不可用。");
# Esc with a phone view focused closes the panel over it and gives the bridge no key; the view
# keeps its focus.
#   program_control_desktop.sh <Tavrin_IOS> <core runtime folder> <simulated usbmuxd>
#       <configuration switch tool> <driver manager stand-in> <stand-in bridge> <phone on bus host>
#       <screenshot folder>
set -euo pipefail
program="$1" runtime="$2" sim_usbmuxd="$3" bus_host="$7" shots="$8"
# Linked into the program's folder: named from anywhere.
switch_tool="$(realpath "$4")" manager="$(realpath "$5")" standin="$(realpath "$6")"
source "$(dirname "$0")/desktop_session.sh"
source "$(dirname "$0")/usb_phones_session.sh"
source "$(dirname "$0")/bus_phone_session.sh"
start_desktop
program_environment "$runtime" idle
mkdir -p "$work/app/tools" "$work/standin"
ln "$program" "$work/app/Tavrin_IOS" 2>/dev/null || cp "$program" "$work/app/Tavrin_IOS"
ln -s "$switch_tool" "$work/app/Tavrin.UsbConfigurationSwitch"
ln -s "$manager" "$work/app/Tavrin.Driver"
ln -s "$standin" "$work/app/tools/UsbTouchBridge"
export TAVRIN_DRIVER_RECORD="$work/driver.record" TAVRIN_STANDIN_FOLDER="$work/standin"
old_udid=00008110-001A2C3E0E81801E
new_udid=00008120-000B1C2D3E4F5061
start_usb_phones "{\"phones\": [
  {\"deviceId\": 3, \"udid\": \"$old_udid\", \"name\": \"Ann <b>iPhone</b>\", \"productType\": \"iPhone14,2\", \"productVersion\": \"16.7\", \"paired\": true},
  {\"deviceId\": 4, \"udid\": \"$new_udid\", \"name\": \"Bob iPhone\", \"productType\": \"iPhone15,2\", \"productVersion\": \"17.4\", \"paired\": true}]}" \
    "1-1:2:${old_udid//-/}" "1-2:3:${new_udid//-/}"

# Where to click in the 1440 x 900 window: the sidebar's "连接设备", the panel's phone picker and
# its "打开驱动管理".
quick_connect=(51 252)
# The toolbar's "全选".
select_all=(1265 70)
control_picker=(719 301)
control_driver=(529 775)
# With a phone mirrored and controlled: the panel's "停止投屏与控制", the sidebar's chip of the
# first phone and "文本输入", the text dialog's input box.
control_stop=(980 775)
control_start=(995 775)
chip_001=(59 751)
quick_text=(210 169)
text_box=(719 536)
# The first card's pop-out button; in its independent window the picture's middle and the rail's
# "返回主屏幕".
popout_001=(515 609)
window_picture=(120 286)
window_rail_home=(258 305)

click() { xdotool mousemove --window "$window" "$1" "$2" click 1; sleep 0.4; }
bridge_args() { grep -o '"args":\[[^]]*\]' "$work/standin/record.jsonl" 2>/dev/null || true; }
# log_count <pattern>: lines of the program's log that hold it.
log_count() { grep -ca -- "$1" "$(find "$XDG_DATA_HOME" -name capture.txt | head -1)" 2>/dev/null || true; }
log_count_reaches() { [[ "$(log_count "$2")" -ge "$1" ]]; }
# answers <success>: the text requests the stand-in bridge answered so, one id a line.
answers() { jq -r --argjson ok "$1" 'select(.answered.success? == $ok) | .answered.requestId' "$work/standin/record.jsonl"; }
answers_reach() { [[ "$(answers "$2" | wc -l)" -ge "$1" ]]; }
# send_text <text>: typed into the open text dialog's box in place of what it held, sent with Ctrl+Return.
send_text() {
    click "${text_box[@]}"
    xdotool key ctrl+a BackSpace
    xdotool type --delay 120 "$1"
    sleep 0.3
    xdotool key ctrl+Return
}

launch_host usb_phones_run "$work/app/Tavrin_IOS"
await_window 30 "the workbench window" '塔文苹果投屏'
wait_for 20 "the iOS 16 phone from the mux" log_has "event=device_id_map source=core id=001"
wait_for 20 "the iOS 17 phone from the mux" log_has "event=device_id_map source=core id=002"
sleep 1

echo "== the iOS 16 phone: no control offered, no bridge started"
click "${quick_connect[@]}"
sleep 1.5
shot connect-ios16
[[ -z "$(bridge_args | grep -- "--udid\",\"$old_udid" || true)" ]] || fail "the iOS 16 phone's bridge was started: $(bridge_args)"

echo "== the iOS 17 phone: its preparation starts, the driver manager is opened for it"
click "${control_picker[@]}"
xdotool key Down Return
sleep 3
shot connect-preparing
# The phone's preparation runs the manager's first-run step first; the button's start comes after.
wait_for 10 "the preparation's first-run step" grep -qx "arg=prepare" "$TAVRIN_DRIVER_RECORD"
# Its run ends before the button's start, so the record the button's start writes stays.
wait_for 20 "the first-run step to end" log_has "event=process_finished"
# The workflow may run the first-run step again meanwhile, so the button's start is looked for
# among every start logged after the click.
mark="$(wc -l <"$TAVRIN_DRIVER_RECORD.log")"
manager_start() {
    tail -n +$(( mark + 1 )) "$TAVRIN_DRIVER_RECORD.log" \
        | awk '/^--$/ { if (hit) { printf "%s", block; exit } block = ""; next } { block = block $0 "\n" } /^arg=--select-device$/ { hit = 1 }'
}
click "${control_driver[@]}"
for (( i=0; i<100; i++ )); do
    [[ -n "$(manager_start)" ]] && break
    sleep 0.1
done
started="$(manager_start)"
[[ -n "$started" ]] \
    || fail "waited 10 s for the driver manager's start for the phone (first-run starts: $(log_count "event=process_started"); starts: $(tail -n +$(( mark + 1 )) "$TAVRIN_DRIVER_RECORD.log" | tr '\n' ' '))"
grep -qx -- "arg=$new_udid" <<<"$started" || fail "the manager was not handed the phone: $(tr '\n' ' ' <<<"$started")"
grep -qx "cwd=$work/app" <<<"$started" || fail "the manager runs outside the program's folder"
echo "manager: $(grep '^arg=' <<<"$started" | tr '\n' ' ')"
bridge_args | grep -q -- "--udid\",\"$old_udid" && fail "the iOS 16 phone's bridge was started"
echo "bridge starts: $(bridge_args | tr '\n' ' ')"

echo "== the markup name shows as typed in the text dialog's chips too"
xdotool key Escape
sleep 0.5
click "${select_all[@]}"
click "${quick_text[@]}"
sleep 0.5
shot text-markup-chips
xdotool key Escape
sleep 0.5

grep -q "Segmentation\|QML root object creation failed" "$work/host.log" && fail "the workbench reported a fault"
wmctrl -i -c "$window"
ends_with_zero "wmctrl -c on the workbench"

echo "== a phone on the emulated bus: mirrored, its control connected through the stand-in bridge"
rm -rf "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$work/standin" "$work/bus"
write_bus_standin_scripts
start_bus_program "$bus_host"
wait_for 60 "the workflow's bridge start for the bus phone" sh -c "grep -q -- '\"--usb\",\"--udid\",\"$bus_udid\",\"--rate-hz\"' '$work/standin/record.jsonl'"
wait_for 30 "the workflow to find the phone ready to control" log_has "phase=Ready setup_state=Completed setup_code= developer_mode=enabled .* control_ready=1"
click "${quick_connect[@]}"
sleep 1
shot connect-ready
xdotool key Escape
sleep 0.5

echo "== text typed and sent with Ctrl+Return reaches the bridge whole; the bridge carries it out"
echo executed >"$work/standin/text-answer"
click "${chip_001[@]}"
click "${quick_text[@]}"
send_text "你好，世界😀"
wait_for 10 "the text at the bridge" sh -c "grep -q '\"kind\":\"paste_text\"' '$work/standin/record.jsonl'"
sent="$(grep '"kind":"paste_text"' "$work/standin/record.jsonl" | tail -1 | jq -r '[.. | objects | select(.kind? == "paste_text") | .text][0]')"
[[ "$sent" == "你好，世界😀" ]] || fail "the bridge got \"$sent\""
echo "bridge text: $sent ($(printf '%s' "$sent" | wc -c) bytes)"
wait_for 10 "the bridge's answer to the text" answers_reach 1 true
sleep 1
# Looked at: the chip says "桥接已执行", the summary one done, none failed.
shot text-sent
xdotool key Escape
sleep 0.5

echo "== the phone's independent window: a click reaches the bridge as down and up, 返回主屏幕 as its button"
click "${popout_001[@]}"
await_window 10 "the bus phone's independent window" '^iPhone · 独立窗口$'
phone_window="$window"
window="$workbench"
wmctrl -i -r "$phone_window" -e 0,300,150,-1,-1
sleep 1
# The touch points the bridge decoded, one JSON line each: [action, x, y].
points_at_bridge() { jq -c '.frame.points[]? | [.action, .normalizedX, .normalizedY]' "$work/standin/record.jsonl"; }
before="$(points_at_bridge | wc -l)"
xdotool mousemove --window "$phone_window" "${window_picture[@]}" click 1
wait_for 10 "the click's down and up at the bridge" sh -c "[ \"\$(jq -c '.frame.points[]?' '$work/standin/record.jsonl' | wc -l)\" -ge $(( before + 2 )) ]"
sleep 0.5
points="$(points_at_bridge | tail -2 | tr '\n' ' ')"
echo "the click at the bridge: $points"
[[ "$points" == '["down",'*'["up",'* ]] || fail "the click did not arrive as down then up: $points"
echo "$points" | jq -se 'all(.[]; .[1] > 0.4 and .[1] < 0.6 and .[2] > 0.4 and .[2] < 0.6)' >/dev/null \
    || fail "the click did not arrive near the picture's middle: $points"
xdotool mousemove --window "$phone_window" "${window_rail_home[@]}" click 1
buttons() { jq -c 'select(.frame.kind? == "button_event") | .frame' "$work/standin/record.jsonl"; }
wait_for 10 "返回主屏幕 at the bridge" sh -c "jq -e 'select(.frame.kind? == \"button_event\")' '$work/standin/record.jsonl' >/dev/null"
sleep 0.5
pressed="$(buttons | jq -c '[.state, .usagePage, .usageCode]' | tr '\n' ' ')"
echo "the button at the bridge: $pressed"
# Home is the consumer page's Menu usage (0x0C, 0x40), pressed and let go.
[[ "$pressed" == '["down",12,64] ["up",12,64] ' ]] || fail "返回主屏幕 did not arrive as the home button: $pressed"
import -window "$phone_window" "$shots/window-controlled.png"
ups() { points_at_bridge | grep -c '^\["up"' || true; }
ups_before="$(ups)"
read -r wx wy < <(xwininfo -id "$phone_window" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} END{print x, y}')
xdotool mousemove $(( wx + window_picture[0] )) $(( wy + window_picture[1] )) mousedown 1
sleep 0.3
xdotool mousemove $(( wx + window_picture[0] + 30 )) $(( wy + window_picture[1] + 40 ))
sleep 0.3
wmctrl -i -c "$phone_window"
wait_for 5 "wmctrl -c to close the window during the drag" sh -c "! xwininfo -id $phone_window 2>/dev/null | grep -q IsViewable"
xdotool mouseup 1
sleep 1
[[ "$(ups)" == $(( ups_before + 1 )) ]] || fail "closing during a drag gave the bridge $(( $(ups) - ups_before )) ups"
echo "wmctrl -c during a drag: one up"

echo "== 停止投屏与控制 stops both"
click "${quick_connect[@]}"
sleep 0.5
click "${control_stop[@]}"
wait_for 15 "已手动停止。" log_has "已手动停止。"
sleep 1
shot connect-stopped

echo "== 开始连接 again on the same phone: it mirrors again and becomes controllable"
bridge_starts() { grep -c -- "\"--usb\",\"--udid\",\"$bus_udid\",\"--rate-hz\"" "$work/standin/record.jsonl" || true; }
bridge_starts_reach() { [[ "$(bridge_starts)" -ge "$1" ]]; }
frames_before="$(log_count "event=first_frame")"
click "${control_start[@]}"
wait_for 60 "the second session's first picture" log_count_reaches $(( frames_before + 1 )) "event=first_frame"
wait_for 60 "the second session's bridge start" bridge_starts_reach 2
wait_for 30 "the second session to be ready to control" log_count_reaches 2 "phase=Ready setup_state=Completed setup_code= developer_mode=enabled .* control_ready=1"
sleep 1
shot connect-ready-again
xdotool key Escape
sleep 0.5

echo "== the bridge refuses a text, then fails one: each chip says 发送失败"
click "${quick_text[@]}"
for answer in refused failed; do
    echo "$answer" >"$work/standin/text-answer"
    send_text "第二次 $answer"
    wait_for 10 "the bridge's $answer answer" answers_reach $([[ $answer == refused ]] && echo 1 || echo 2) false
    sleep 1
    shot "text-$answer"
done
jq -ce 'select(.answered.success? == false) | .answered | [.code]' "$work/standin/record.jsonl" | tr '\n' ' ' \
    | grep -qx '\["DEVICE_NOT_CONNECTED"\] \["CLIPBOARD_UNAVAILABLE"\] ' || fail "the bridge's answers: $(answers false | tr '\n' ' ')"

echo "== a text the bridge never answers times out after a minute; reopened while sending, the summary starts again"
echo silent >"$work/standin/text-answer"
sent_at="$(date +%s)"
send_text "没有回答"
wait_for 10 "the unanswered text at the bridge" grep -q '没有回答' "$work/standin/record.jsonl"
sleep 1
shot text-sending
xdotool key Escape
sleep 0.5
click "${quick_text[@]}"
sleep 0.5
shot text-reopened-sending
# The program's 60 s limit is its own: the screen is the only place its time-out shows.
sleep $(( 62 - ($(date +%s) - sent_at) ))
shot text-timed-out
xdotool key Escape
sleep 0.5

echo "== started afresh with a bridge that finds no touch surface: 初始化控制服务 fails"
wmctrl -i -c "$workbench"
ends_with_zero "wmctrl -c on the workbench over the bus phone"
rm -rf "$XDG_DATA_HOME" "$work/standin/record.jsonl" "$work/bus"
mkdir -p "$work/bus"
{ jq -cn '{out: ({event: "error", code: "touch_surface_unavailable", message: "none", error_type: "DeviceFailure"} | tojson)}'
  echo '{"exit":1}'; } >"$work/standin/usb.script"
rm -f "$work/bus.in"
mkfifo "$work/bus.in"
host_input="$work/bus.in" launch_host "$bus_host" "$work/bus" h264_high_1170x2532 -- "$work/app/Tavrin_IOS"
exec {bus_input}>"$work/bus.in"
await_window 30 "the workbench window over the bus phone again" '塔文苹果投屏'
wait_for 60 "the bridge's touch_surface_unavailable in the control state" log_has "setup_code=touch_surface_unavailable"
sleep 1
click "${quick_connect[@]}"
sleep 1
shot connect-touch-surface-unavailable
kill -0 "$host_pid" || fail "the workbench ended during the run"

echo "== two phones on the bus, both ready: one text reaches both"
wmctrl -i -c "$window"
ends_with_zero "wmctrl -c on the workbench without a touch surface"
rm -rf "$XDG_DATA_HOME" "$work/standin/record.jsonl" "$work/bus"
mkdir -p "$work/bus"
write_bus_phone_scripts "$bus_udid" "$second_bus_udid"
echo executed >"$work/standin/text-answer"
rm -f "$work/bus.in"
mkfifo "$work/bus.in"
host_input="$work/bus.in" launch_host "$bus_host" "$work/bus" h264_high_1170x2532 2 -- "$work/app/Tavrin_IOS"
exec {bus_input}>"$work/bus.in"
await_window 30 "the workbench window over two bus phones" '塔文苹果投屏'
wait_for 90 "both phones ready to control" log_count_reaches 2 "phase=Ready setup_state=Completed setup_code= developer_mode=enabled .* control_ready=1"
card_001_picture=(425 390)
click "${select_all[@]}"
click "${quick_text[@]}"
send_text "你好，世界😀"
wait_for 10 "both bridges' answers" answers_reach 2 true
# The texts the bridges decoded, one a line, with the phone the bridge serves.
texts_at_bridges() { jq -r 'select(.frame.kind? == "paste_text") | .frame.text' "$work/standin/record.jsonl"; }
[[ "$(texts_at_bridges)" == $'你好，世界😀\n你好，世界😀' ]] || fail "the bridges got: $(texts_at_bridges | head -c 200)"
sleep 1
shot text-two-phones

echo "== a text of 65536 UTF-8 bytes goes whole; one byte more is refused at once"
# paste_box <file>: the file's text in place of the text box's, through the clipboard.
paste_box() {
    xclip -quiet -selection clipboard -i "$1" >/dev/null 2>&1 &
    local clip=$!
    children+=("$clip")
    sleep 0.3
    click "${text_box[@]}"
    xdotool key ctrl+a BackSpace ctrl+v
    sleep 2
    end_child "$clip"
}
python3 - "$work" <<'PY'
import sys
for name, text in {"emoji": "\U0001F600" * 16384, "cjk": "中" * 21845 + "a", "marks": "e" + "\u0301" * 32767 + "a"}.items():
    assert len(text.encode()) == 65536, name
    open(f"{sys.argv[1]}/{name}.txt", "w").write(text)
    open(f"{sys.argv[1]}/{name}-over.txt", "w").write(text + "a")
PY
for kind in emoji cjk marks; do
    before="$(answers true | wc -l)"
    paste_box "$work/$kind.txt"
    xdotool key ctrl+Return
    wait_for 20 "both bridges' answers to the $kind text at the limit" answers_reach $(( before + 2 )) true
    got="$(texts_at_bridges | tail -2 | while read -r line; do printf '%s' "$line" | wc -c; done | tr '\n' ' ')"
    [[ "$got" == "65536 65536 " ]] || fail "the bridges got $got bytes of the $kind text"
    [[ "$(texts_at_bridges | tail -1)" == "$(cat "$work/$kind.txt")" ]] || fail "the $kind text changed on its way"
    echo "$kind: 65536 bytes at both bridges"
    frames_before="$(texts_at_bridges | wc -l)"
    paste_box "$work/$kind-over.txt"
    xdotool key ctrl+Return
    sleep 1
    [[ "$(texts_at_bridges | wc -l)" == "$frames_before" ]] || fail "the $kind text of 65537 bytes was written to a bridge"
    shot "text-$kind-over"
done

echo "== Esc under the veil with a phone view focused closes the panel; the bridge gets no key"
click "${text_box[@]}"
xdotool key ctrl+a BackSpace
xdotool key Escape
sleep 0.5
keys_at_bridges() { jq -c 'select(.frame.kind? == "keyboard_batch") | .frame' "$work/standin/record.jsonl" | wc -l; }
xdotool mousemove --window "$window" "${card_001_picture[@]}" click 1
sleep 0.5
xdotool key a
wait_for 10 "a key from the focused phone view at the bridge" sh -c "[ \$(jq -c 'select(.frame.kind? == \"keyboard_batch\")' '$work/standin/record.jsonl' | wc -l) -ge 1 ]"
sleep 0.5
keys_before="$(keys_at_bridges)"
click "${quick_connect[@]}"
sleep 0.5
shot esc-veil-open
xdotool key Escape
sleep 1
shot esc-veil-closed
[[ "$(keys_at_bridges)" == "$keys_before" ]] || fail "Esc under the veil reached the bridge: $(jq -c 'select(.frame.kind? == "keyboard_batch") | .frame' "$work/standin/record.jsonl" | tail -2)"
# The phone view kept its focus under the veil: its keys reach the phone again once it is gone.
xdotool key a
wait_for 10 "a key from the still focused phone view" sh -c "[ \$(jq -c 'select(.frame.kind? == \"keyboard_batch\")' '$work/standin/record.jsonl' | wc -l) -gt $keys_before ]"
kill -0 "$host_pid" || fail "the workbench ended during the run"
echo "PASS"
