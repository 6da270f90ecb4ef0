#!/usr/bin/env bash
# The real workbench program's panel host on a desktop of its own (Xvfb and openbox), with the real
# core and the simulated wireless host, whose AirPlay sender is the one phone: the toolbar's
# buttons open the driver panel, the log dialog and the window panel, the sidebar's
# quick actions the diagnostics and settings dialogs, the driver panel's
# "连接当前设备" switches to the USB control panel; Esc and a click on the veil close, a click inside
# a panel does not, and the title bar's theme button stays usable above the veil. The veil is
# read back as the colour of a point of the content area; each scene is photographed in both
# themes. Then the pairing dialog: with the sender mirroring, the workflow's Wi-Fi attempt finds
# no peer, "手动配对" opens the dialog above the control panel; a blank and a malformed UDID start
# no bridge, a valid one hands the stand-in bridge "--wireless --udid <UDID>" and "断开控制"
# stops it. The program runs from a folder of its own there, whose tools/UsbTouchBridge is the
# stand-in.
#   program_panels_desktop.sh <Tavrin_IOS> <core runtime folder> <stand-in bridge> <screenshot folder>
set -euo pipefail
program="$1"
runtime="$2"
standin="$3"
shots="$4"
source "$(dirname "$0")/desktop_session.sh"
start_desktop
export TAVRIN_SIM_HOST_SCENARIO=idle
source "$(dirname "$0")/program_session.sh"

# Where to click in the 1440 x 900 window: the title bar's theme button from its right edge, the
# toolbar's buttons and the driver panel's parts as they lie with the project's fonts.
theme_x=$(( 1440 - 8 - 214 + 34 + 10 + 17 ))
tool_window=(373 70)
tool_driver=(629 70)
tool_logs=(969 70)
driver_connect=(1081 754)
driver_heading=(726 197)
# The sidebar's quick actions.
quick_diag=(211 254)
quick_settings=(211 337)
# A point of the device wall beside every panel, and one inside the driver panel only.
beside=(1380 800)
driver_only=(300 700)

colour_at() { import -window "$window" -crop "1x1+$1+$2" -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}'; }
veiled() { [[ "$(colour_at "${beside[@]}")" != "$closed_colour" ]]; }
unveiled() { [[ "$(colour_at "${beside[@]}")" == "$closed_colour" ]]; }
# open_with <what> <x> <y>: a click that must raise the veil; the wall's colour just before is
# what the veil's going must bring back.
open_with() {
    closed_colour="$(colour_at "${beside[@]}")"
    click "$2" "$3"
    wait_for 5 "the veil for $1" veiled
    sleep 0.4
}


start_program "$program"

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

    echo "== $theme: the sidebar's 连接诊断 and 设置"
    open_with "the diagnostics dialog" "${quick_diag[@]}"
    shot "diag-$theme"
    xdotool key Escape
    wait_for 5 "Esc to close the diagnostics dialog" unveiled
    open_with "the settings dialog" "${quick_settings[@]}"
    shot "settings-$theme"
    click "${beside[@]}"
    wait_for 5 "the veil's click to close the settings dialog" unveiled

    echo "== $theme: 窗口管理 shows its panel"
    open_with "the window panel" "${tool_window[@]}"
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
        wait_for 5 "Esc to close the window panel" unveiled
    fi
done
grep -q "Segmentation\|QML root object creation failed" "$work/host.log" && fail "the workbench reported a fault"
kill -0 "$host_pid" || fail "the workbench ended during the run"
end_child "$host_pid"

echo "== the pairing dialog over a mirroring sender, with the stand-in bridge"
rm -rf "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$work/host"
mkdir -p "$work/host" "$work/app/tools" "$work/standin"
# Four grey 64 x 48 I420 pictures for the sender to mirror.
head -c $(( 64 * 48 * 3 / 2 * 4 )) /dev/zero | tr '\0' '\200' >"$work/host/frames.yuv"
echo "64 48" >"$work/host/frames.size"
export TAVRIN_SIM_HOST_SCENARIO=mirror TAVRIN_STANDIN_FOLDER="$work/standin"
: >"$work/standin/wireless.script"
ln "$program" "$work/app/Tavrin_IOS" 2>/dev/null || cp "$program" "$work/app/Tavrin_IOS"
ln -s "$standin" "$work/app/tools/UsbTouchBridge"
start_program "$work/app/Tavrin_IOS"
wait_for 20 "the workflow's Wi-Fi attempt to find no peer" log_has "wireless_peer_match id=001 result=peer_count_mismatch"
closed_colour="$(colour_at "${beside[@]}")"

control_pairing=(889 776)
control_wifi=(996 776)
udid_field=(720 446)
# The dialog's buttons move with its height: one line of status text, or two.
connect_two_lines=(527 592)
disconnect_one_line=(635 583)
panel_only=(430 741)
bridge_started() { [[ -s "$work/standin/record.jsonl" ]]; }

click "${tool_driver[@]}"
sleep 0.6
click "${driver_connect[@]}"
sleep 1
panel_colour="$(colour_at "${panel_only[@]}")"
click "${control_pairing[@]}"
wait_for 5 "the pairing dialog to dim the control panel" sh -c "[ \"\$(import -window '$window' -crop 1x1+${panel_only[0]}+${panel_only[1]} -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}')\" != '$panel_colour' ]"
veiled || fail "the pairing dialog closed the control panel"
sleep 0.4
shot "pairing-over-panel"

echo "== a blank and a malformed UDID start no bridge"
click "${connect_two_lines[@]}"
sleep 0.6
shot "pairing-blank"
click "${udid_field[@]}"
xdotool type --delay 20 "not-a-udid"
click "${connect_two_lines[@]}"
sleep 0.6
shot "pairing-malformed"
bridge_started && fail "a blank or malformed UDID started the bridge"

echo "== a valid UDID goes to the bridge, 断开控制 stops it"
click "${udid_field[@]}"
xdotool key ctrl+a BackSpace
xdotool type --delay 20 "00008101-000A1D2E3F4A5B01"
click "${connect_two_lines[@]}"
wait_for 10 "the stand-in bridge's start" bridge_started
grep -q '"args":\["--wireless","--udid","00008101-000A1D2E3F4A5B01"' "$work/standin/record.jsonl" \
    || fail "the bridge was not given the UDID: $(cut -c1-200 "$work/standin/record.jsonl")"
sleep 1
shot "pairing-connecting"
click "${disconnect_one_line[@]}"
wait_for 10 "断开控制 to end the bridge" log_has "event=bridge_process_finished"
sleep 0.6
shot "pairing-stopped"

echo "== the pairing dialog in the dark theme"
xdotool key Escape
sleep 0.4
xdotool key Escape
wait_for 5 "Esc to close the dialog and the control panel" unveiled
click "$theme_x" 22
sleep 0.6
closed_colour="$(colour_at "${beside[@]}")"
click "${tool_driver[@]}"
sleep 0.6
click "${driver_connect[@]}"
sleep 1
# "连接 Wi-Fi 控制" again meets no peer, and "手动配对" is back.
click "${control_wifi[@]}"
wait_for 10 "the second search for the sender's peer" sh -c "[ \"\$(grep -c 'wireless_peer_match id=001 result=peer_count_mismatch' \"\$(find '$XDG_DATA_HOME' -name capture.txt | head -1)\")\" -ge 2 ]"
sleep 0.6
click "${control_pairing[@]}"
sleep 1
shot "pairing-dark"
kill -0 "$host_pid" || fail "the workbench ended during the pairing run"
echo "PASS"
