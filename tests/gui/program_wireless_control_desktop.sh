#!/usr/bin/env bash
# The real workbench program's Wi-Fi control of an AirPlay sender on a desktop of its own (Xvfb
# and openbox), with the real core and the simulated wireless host listening on its AirPlay port
# 7001. The sender's network side is a small client process holding a connection to that port
# from an address of its own (127.0.0.2, distinguishable from the host's 127.0.0.1), so the
# program finds it among the host's connections. "连接 Wi-Fi 控制" in the USB control panel:
# with no connection, and with two connections from two addresses for the one sender, the program
# starts no bridge; with the one connection it hands the stand-in bridge that address, first to
# resolve the phone's UDID ("--resolve-airplay-peer 127.0.0.2"), then in its wireless mode
# ("--wireless --udid <UDID> ... --airplay-peer 127.0.0.2"), whose announcement makes the
# control ready, and the phone's UDID and address are kept as its verified identity. Then a
# sender that connects before it mirrors (the host announces it only then): its first picture
# starts the same control by itself, with no click. The run has a network namespace of its
# own, so the fixed AirPlay ports meet nothing else on the machine. The program runs from a
# folder of its own there, whose tools/UsbTouchBridge is the stand-in.
#   program_wireless_control_desktop.sh <Tavrin_IOS> <core runtime folder> <stand-in bridge> <screenshot folder>
set -euo pipefail
source "$(dirname "$0")/private_network.sh"
program="$1"
runtime_given="$2"
standin="$3"
shots="$4"
source "$(dirname "$0")/desktop_session.sh"
start_desktop
# The program knows its wireless host by the host's file name, read from the kernel's link to the
# running file; the given runtime folder's host is a symbolic link to the simulated host, which
# the kernel resolves, so the run lays out a folder whose host file bears the host's own name.
runtime="$work/runtime"
mkdir -p "$runtime/Wireless"
ln -s "$(readlink -f "$runtime_given/libTavrin.Core.so")" "$runtime/libTavrin.Core.so"
host_file="$(readlink -f "$runtime_given/Wireless/Tavrin.WirelessHost")"
ln "$host_file" "$runtime/Wireless/Tavrin.WirelessHost" 2>/dev/null || cp "$host_file" "$runtime/Wireless/Tavrin.WirelessHost"
mkdir -p "$work/host" "$work/app/tools" "$work/standin"
# Four grey 64 x 48 I420 pictures for the sender to mirror; the host listens on its AirPlay port.
head -c $(( 64 * 48 * 3 / 2 * 4 )) /dev/zero | tr '\0' '\200' >"$work/host/frames.yuv"
echo "64 48" >"$work/host/frames.size"
: >"$work/host/airplay.listen"
export TAVRIN_SIM_HOST_SCENARIO=mirror TAVRIN_STANDIN_FOLDER="$work/standin"
source "$(dirname "$0")/program_session.sh"

# The stand-in bridge names the phone behind the peer, then announces its wireless control and
# serves its input until it ends.
udid="00008101-000A1D2E3F4A5B01"
printf '{"out": "{\\"udid\\":\\"%s\\"}"}\n{"exit": 0}\n' "$udid" >"$work/standin/resolve-airplay-peer.script"
jq -cn --arg line "{\"event\":\"ready\",\"protocol\":2,\"generation\":1,\"transport\":\"wireless\",\"gateOpen\":true,\"udid\":\"$udid\",\"capabilities\":[\"tavrin.touch.v2\",\"tavrin.clipboard.rpc.v1\"]}" \
    '{out: $line}' >"$work/standin/wireless.script"
ln "$program" "$work/app/Tavrin_IOS" 2>/dev/null || cp "$program" "$work/app/Tavrin_IOS"
ln -s "$standin" "$work/app/tools/UsbTouchBridge"

# Where to click in the 1440 x 900 window: the toolbar's driver panel button, its "连接当前设备"
# and the control panel's "连接 Wi-Fi 控制", as they lie with the project's fonts.
tool_driver=(629 70)
driver_connect=(1081 754)
control_wifi=(996 776)

capture_log() { find "$XDG_DATA_HOME" -name capture.txt | head -1; }
mismatches() { grep -c "wireless_peer_match id=001 result=peer_count_mismatch senders=1 peers=$1" "$(capture_log)" || true; }
bridge_starts() {
    local count
    count="$(grep -c '"args":' "$work/standin/record.jsonl" 2>/dev/null || true)"
    echo "${count:-0}"
}
# hold_connection <source address>: a sender's connection from that address to the host's
# AirPlay port, held until it is ended; its pid is `sender_pid`.
hold_connection() {
    python3 - "$1" "$work/held-$1" <<'PY' &
import socket, sys
connection = socket.socket()
connection.bind((sys.argv[1], 0))
connection.connect(("127.0.0.1", 7001))
with open(sys.argv[2], "w") as marker:
    marker.write("connected\n")
connection.recv(1)
PY
    sender_pid=$!
    children+=("$sender_pid")
    wait_for 5 "the connection from $1 to the host's AirPlay port" test -s "$work/held-$1"
    # The host accepts it within about 50 ms; only then is it among the host's connections.
    sleep 0.5
}
# wifi_refused <peers>: "连接 Wi-Fi 控制" finds that many peers for the one sender and starts no bridge.
wifi_refused() {
    local before i
    before="$(mismatches "$1")"
    click "${control_wifi[@]}"
    for (( i=0; i<100; i++ )); do
        (( "$(mismatches "$1")" > before )) && break
        sleep 0.1
    done
    (( "$(mismatches "$1")" > before )) \
        || fail "waited 10 s for the search for the sender's peer among $1 peers; the searches: $(grep wireless_peer_match "$(capture_log)")"
    sleep 1
    [[ "$(bridge_starts)" == 0 ]] || fail "the bridge was started with $1 peers: $(cat "$work/standin/record.jsonl")"
}

start_program "$work/app/Tavrin_IOS"
wait_for 10 "the host to listen on its AirPlay port" grep -q '^listening 7001$' "$work/host/listening.txt"
wait_for 20 "the workflow's Wi-Fi attempt to find no peer" log_has "wireless_peer_match id=001 result=peer_count_mismatch senders=1 peers=0"

click "${tool_driver[@]}"
sleep 0.6
click "${driver_connect[@]}"
sleep 1
shot "control-panel-no-peer"

echo "== no connection: no bridge"
wifi_refused 0
shot "no-connection-refused"

echo "== two connections from two addresses for the one sender: no bridge"
hold_connection 127.0.0.2
first_sender="$sender_pid"
hold_connection 127.0.0.3
wifi_refused 2
shot "two-connections-refused"

echo "== the one connection: its address goes to the bridge"
end_child "$sender_pid"
sleep 0.5
click "${control_wifi[@]}"
for (( i=0; i<100; i++ )); do
    grep -q '"--wireless"' "$work/standin/record.jsonl" 2>/dev/null && break
    sleep 0.1
done
grep -q '"--wireless"' "$work/standin/record.jsonl" 2>/dev/null \
    || { shot "one-connection-failed"; grep -E "控制|control|probe|bridge|wireless_peer|handshake" "$(capture_log)" | sed "s/.*\] //" | tail -40 >&2; fail "waited 10 s for the bridge's wireless start; the bridge's starts: $(grep -o '"args":\[[^]]*\]' "$work/standin/record.jsonl" 2>/dev/null)"; }
args="$(grep -o '"args":\[[^]]*\]' "$work/standin/record.jsonl")"
expected="$(printf '"args":["--resolve-airplay-peer","127.0.0.2"]\n"args":["--wireless","--udid","%s","--rate-hz","120","--airplay-peer","127.0.0.2"]' "$udid")"
[[ "$args" == "$expected" ]] || fail "the bridge's arguments were
$args
not
$expected"
# The log is written behind the bridge's start.
wait_for 10 "the control's route through the live peer in the log" log_has "event=wireless_identity_route source=live_peer"
wait_for 10 "the wireless control to be ready" log_has "控制诊断 001: event=handshake_finished .* ready=1"
# The phone and its address are kept as the sender's verified identity.
config="$XDG_CONFIG_HOME/Tavrin/Tavrin_iPhone/config.json"
wait_for 5 "the verified identity in config.json" sh -c "jq -e '[.. | objects | select(.udid == \"$udid\" and .peer == \"127.0.0.2\")] | length == 1' '$config'"
sleep 1
shot "one-connection-ready"
kill -0 "$first_sender" || fail "the sender's connection ended during the run"
kill -0 "$host_pid" || fail "the workbench ended during the run"
grep -q "Segmentation\|QML root object creation failed" "$work/host.log" && fail "the workbench reported a fault"
end_child "$host_pid"
end_child "$first_sender"

echo "== a sender connected before it mirrors: its first picture starts the control with its address"
rm -rf "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$work/standin/record.jsonl" "$work/host/listening.txt"
: >"$work/host/airplay.await-sender"
launch_host "$work/app/Tavrin_IOS"
wait_for 20 "the host to listen on its AirPlay port" grep -q '^listening 7001$' "$work/host/listening.txt"
hold_connection 127.0.0.2
await_window 30 "the workbench window" '塔文苹果投屏'
wait_for 20 "the AirPlay sender as a phone" log_has "设备 001: "
wait_for 20 "the workflow's own wireless control start" sh -c "grep -q '\"--wireless\"' '$work/standin/record.jsonl'"
args="$(grep -o '"args":\[[^]]*\]' "$work/standin/record.jsonl")"
[[ "$args" == "$expected" ]] || fail "the bridge's arguments were
$args
not
$expected"
wait_for 10 "the wireless control to be ready" log_has "控制诊断 001: event=handshake_finished .* ready=1"
grep -q "wireless_peer_match" "$(capture_log)" && fail "the workflow found no peer: $(grep wireless_peer_match "$(capture_log)")"
click "${tool_driver[@]}"
sleep 0.6
click "${driver_connect[@]}"
sleep 1
shot "connected-first-ready"
kill -0 "$host_pid" || fail "the workbench ended during the second run"
echo "PASS"
