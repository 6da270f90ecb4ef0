#!/usr/bin/env bash
# The real workbench program's USB control panel over USB phones on a desktop of its own (Xvfb and
# openbox): the real core, two phones of the simulated usbmuxd and umockdev's device tree, the
# program run from a folder of its own beside the configuration switch tool, the driver manager's
# stand-in (which writes down how it was started) and the control tests' stand-in bridge.
# "连接设备" opens the panel on the active phone, an iOS 16 one: it offers no control and starts
# no bridge. Picking the other phone starts its preparation; "打开驱动管理" starts the manager
# with "--select-device" and that phone's UDID. A name with markup shows as typed in the picker.
#   program_control_desktop.sh <Tavrin_IOS> <core runtime folder> <simulated usbmuxd>
#       <configuration switch tool> <driver manager stand-in> <stand-in bridge> <screenshot folder>
set -euo pipefail
program="$1" runtime="$2" sim_usbmuxd="$3" shots="$7"
# Linked into the program's folder: named from anywhere.
switch_tool="$(realpath "$4")" manager="$(realpath "$5")" standin="$(realpath "$6")"
source "$(dirname "$0")/desktop_session.sh"
source "$(dirname "$0")/usb_phones_session.sh"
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
control_picker=(719 301)
control_driver=(529 775)

click() { xdotool mousemove --window "$window" "$1" "$2" click 1; sleep 0.4; }
bridge_args() { grep -o '"args":\[[^]]*\]' "$work/standin/record.jsonl" 2>/dev/null || true; }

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
rm -f "$TAVRIN_DRIVER_RECORD"
click "${control_driver[@]}"
wait_for 10 "the driver manager's start" test -s "$TAVRIN_DRIVER_RECORD"
grep -qx -- "arg=--select-device" "$TAVRIN_DRIVER_RECORD" && grep -qx -- "arg=$new_udid" "$TAVRIN_DRIVER_RECORD" \
    || fail "the manager was not handed the phone: $(tr '\n' ' ' <"$TAVRIN_DRIVER_RECORD")"
grep -qx "cwd=$work/app" "$TAVRIN_DRIVER_RECORD" || fail "the manager runs outside the program's folder"
echo "manager: $(grep '^arg=' "$TAVRIN_DRIVER_RECORD" | tr '\n' ' ')"
bridge_args | grep -q -- "--udid\",\"$old_udid" && fail "the iOS 16 phone's bridge was started"
echo "bridge starts: $(bridge_args | tr '\n' ' ')"

grep -q "Segmentation\|QML root object creation failed" "$work/host.log" && fail "the workbench reported a fault"
kill -0 "$host_pid" || fail "the workbench ended during the run"
echo "PASS"
