#!/usr/bin/env bash
# The real workbench program's group and profile dialogs on a desktop of its own (Xvfb and
# openbox), over the real core, two USB phones of the simulated usbmuxd and umockdev's device
# tree and the simulated wireless host's sender, all typed and clicked with xdotool and read back
# from the stored configuration with jq: " A组 " is created trimmed, renamed, two phones marked,
# an armed delete does not pass to a group created after it, deletes take two clicks; names at the
# 24-unit limit keep an emoji or a combining mark whole or drop it whole; a save that cannot be
# written (a non-empty folder where config.json goes) shows its error and, once the file can be
# written again, nothing is lost. Profiles: a blank name is refused, a saved alias (with markup)
# is stored and shown, a stored projection source the program does not know is refused on save.
#   program_groups_desktop.sh <Tavrin_IOS> <core runtime folder> <simulated usbmuxd> <screenshot folder>
set -euo pipefail
program="$1" runtime="$2" sim_usbmuxd="$3" shots="$4"
source "$(dirname "$0")/desktop_session.sh"
source "$(dirname "$0")/usb_phones_session.sh"
start_desktop
program_environment "$runtime" idle
ann=00008110001A2C3E0E81801E
bob=00008120000B1C2D3E4F5061
start_usb_phones '{"phones": [
  {"deviceId": 3, "udid": "00008110-001A2C3E0E81801E", "name": "Ann iPhone", "productType": "iPhone14,2", "productVersion": "17.4", "paired": true},
  {"deviceId": 4, "udid": "00008120-000B1C2D3E4F5061", "name": "Bob iPhone", "productType": "iPhone15,2", "productVersion": "17.2", "paired": true}]}' \
    "1-1:2:$ann" "1-2:3:$bob"
# Bob's phone has a stored profile whose projection source this program does not know.
config="$XDG_CONFIG_HOME/Tavrin/Tavrin_iPhone/config.json"
mkdir -p "$(dirname "$config")"
printf '{"version": 1, "deviceProfiles": {"%s": {"alias": "Bob iPhone", "projectionSource": "hdmi", "controlSource": "usb"}}}\n' \
    "$bob" >"$config"

# Where to click in the 1440 x 900 window: the sidebar's quick actions, the group dialog's parts
# and its name editor, the profile dialog's parts.
quick_profiles=(131 170)
quick_groups=(131 252)
group_create=(827 347)
group_rename=(888 347)
group_delete=(955 347)
group_tick_001=(470 394)
group_tick_002=(470 431)
group_mark=(950 694)
group_close=(977 252)
editor_field=(719 469)
editor_save=(863 533)
editor_cancel=(796 533)
profile_alias=(719 387)
profile_save=(943 745)
profile_picker=(719 313)
# A point of the wall beside the dialogs: the veil darkens it while a dialog is open.
beside=(1380 850)

colour_at() { import -window "$window" -crop "1x1+$1+$2" -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}'; }
veiled() { [[ "$(colour_at "${beside[@]}")" != "$open_wall" ]]; }
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; sleep 0.4; }
names() { jq -c '.deviceGroups.names // []' "$config"; }
assigned() { jq -c '[.deviceGroups.assignments // {} | to_entries[] | .value] | sort' "$config"; }
# expect <what> <expected> <command...>: the stored value settles on the expected one within 5 s.
expect() {
    local what="$1" expected="$2"
    shift 2
    local i
    for (( i=0; i<50; i++ )); do
        [[ "$("$@" 2>/dev/null)" == "$expected" ]] && { echo "$what: $expected"; return 0; }
        sleep 0.1
    done
    fail "$what: stored $("$@" 2>&1), expected $expected"
}
# type_text <text>: xdotool lends a spare key code to each character the keyboard map lacks (CJK,
# emoji, marks); with time between characters the program reads each under its own mapping.
type_text() { xdotool type --delay 150 "$1"; }
# edit_name <button> <text>: the editor opened by the button, its field emptied and typed into,
# then saved.
edit_name() {
    click "$1" "$2"
    click "${editor_field[@]}"
    xdotool key ctrl+a BackSpace
    type_text "$3"
    sleep 0.3
    click "${editor_save[@]}"
}

launch_host usb_phones_run "$program"
await_window 30 "the workbench window" '塔文苹果投屏'
wait_for 20 "the sender as the third phone" log_has "设备 003: "
sleep 1

open_wall="$(colour_at "${beside[@]}")"

echo "== groups: create trimmed, rename, mark two phones"
click "${quick_groups[@]}"
edit_name "${group_create[@]}" " A组 "
expect "created" '["A组"]' names
edit_name "${group_rename[@]}" "B组"
expect "renamed" '["B组"]' names
click "${group_tick_001[@]}"
click "${group_tick_002[@]}"
click "${group_mark[@]}"
expect "marked" '["B组","B组"]' assigned
shot groups-marked

echo "== an armed delete does not pass to the group created after it"
click "${group_delete[@]}"
shot groups-armed
edit_name "${group_create[@]}" "C组"
expect "created after arming" '["B组","C组"]' names
click "${group_delete[@]}"
sleep 0.5
expect "one click after the create deletes nothing" '["B组","C组"]' names
shot groups-rearmed
click "${group_delete[@]}"
expect "the second click deletes C组" '["B组"]' names
expect "the marks of B组 stay" '["B组","B组"]' assigned

echo "== names at the 24-unit limit"
twenty_two="$(printf 'a%.0s' $(seq 22))"
edit_name "${group_create[@]}" "${twenty_two}😀"
expect "an emoji ending at 24 units is kept" "[\"B组\",\"${twenty_two}😀\"]" names
edit_name "${group_rename[@]}" "${twenty_two}a😀"
expect "an emoji past 24 units is dropped whole" "[\"B组\",\"${twenty_two}a\"]" names
# e and U+0301, the combining acute accent: two units.
accent=$'e\u0301'
edit_name "${group_rename[@]}" "${twenty_two}${accent}"
expect "a combining mark ending at 24 units is kept" "[\"B组\",\"${twenty_two}${accent}\"]" names
edit_name "${group_rename[@]}" "${twenty_two}a${accent}"
expect "a combining mark past 24 units is dropped" "[\"B组\",\"${twenty_two}ae\"]" names
jq -r '.deviceGroups.names[1]' "$config" | iconv -f UTF-8 -t UTF-16LE >/dev/null || fail "a stored name is not whole UTF-8"
shot groups-limits

echo "== a save that cannot be written shows its error and loses nothing"
cp "$config" "$work/config.saved"
rm "$config"
mkdir "$config"
touch "$config/in-the-way"
edit_name "${group_create[@]}" "D组"
sleep 0.5
shot groups-save-failed
[[ -d "$config" ]] || fail "the folder in config.json's place was replaced"
grep -q "保存分组失败" "$work/host.log" && echo "(the failure is in the program's output too)"
click "${editor_cancel[@]}"
rm -r "$config"
cp "$work/config.saved" "$config"
edit_name "${group_create[@]}" "E组"
expect "the next save keeps every group" "[\"B组\",\"${twenty_two}ae\",\"D组\",\"E组\"]" names
expect "and every mark" '["B组","B组"]' assigned
click "${group_close[@]}"

echo "== profiles: a blank alias is refused, a saved one is stored and shown"
click "${quick_profiles[@]}"
click "${profile_alias[@]}"
xdotool key ctrl+a BackSpace
type_text "   "
click "${profile_save[@]}"
shot profile-blank-refused
expect "the blank alias is not stored" "null" jq -c ".deviceProfiles[\"$ann\"].alias" "$config"
click "${profile_alias[@]}"
xdotool key ctrl+a BackSpace
type_text "工作机 <i>1</i>"
click "${profile_save[@]}"
expect "the alias is stored" '"工作机 <i>1</i>"' jq -c ".deviceProfiles[\"$ann\"].alias" "$config"
# A save that succeeds closes the dialog; the card shows the alias, markup as typed.
sleep 0.5
shot wall-with-alias

echo "== a stored projection source the program does not know is refused"
click "${quick_profiles[@]}"
click "${profile_picker[@]}"
xdotool key Down Return
sleep 0.5
click "${profile_save[@]}"
sleep 0.3
shot profile-unknown-source
wait_for 5 "the profile dialog to stay open over the refused save" veiled
expect "the unknown source stays as stored" '"hdmi"' jq -c ".deviceProfiles[\"$bob\"].projectionSource" "$config"
xdotool key Escape

grep -q "Segmentation\|QML root object creation failed" "$work/host.log" && fail "the workbench reported a fault"
kill -0 "$host_pid" || fail "the workbench ended during the run"
echo "PASS"
