# A phone on the emulated USB bus, mirrored and ready to control, for the real program's desktop
# scripts; sourced after desktop_session.sh and usb_phones_session.sh. The program runs from a
# folder of its own beside the configuration switch tool, the driver manager's stand-in and the
# stand-in bridge; phone_on_bus_host starts it with the streaming phone and its usbmuxd. The
# stand-in bridge writes every start and every frame it decodes to $work/standin/record.jsonl.
# Each bridge it starts gives up after about a minute; the workflow then starts the next one, so
# a check reads only what the newest bridge recorded and repeats its action once when a new
# bridge came up meanwhile.

bus_udid=00008110-001A2C3E0E81801E
# The second phone phone_on_bus_host puts on the bus when asked for two.
second_bus_udid=00008120-000B1C2D3E4F5061

# prepare_bus_program <Tavrin_IOS> <configuration switch tool> <driver manager stand-in>
#     <stand-in bridge>: the program's folder beside the tools it starts, and the stand-in's
#     scripts (write_bus_standin_scripts).
prepare_bus_program() {
    mkdir -p "$work/app/tools"
    ln "$1" "$work/app/Tavrin_IOS" 2>/dev/null || cp "$1" "$work/app/Tavrin_IOS"
    ln -s "$(realpath "$2")" "$work/app/Tavrin.UsbConfigurationSwitch"
    ln -s "$(realpath "$3")" "$work/app/Tavrin.Driver"
    ln -s "$(realpath "$4")" "$work/app/tools/UsbTouchBridge"
    write_bus_standin_scripts
}

# write_bus_standin_scripts: the runtime is ready, the phone set up, the bridge announces itself
# and serves its input until it ends.
write_bus_standin_scripts() {
    mkdir -p "$work/standin" "$work/bus"
    export TAVRIN_DRIVER_RECORD="$work/driver.record" TAVRIN_STANDIN_FOLDER="$work/standin"
    unset USBMUXD_SOCKET_ADDRESS
    local step
    step() { jq -cn --arg line "$1" '{out: $line}'; }
    { step '{"runtime":"ready"}'; echo '{"exit":0}'; } >"$work/standin/check-runtime.script"
    { step "{\"state\":\"Completed\",\"code\":\"\",\"udid\":\"$bus_udid\"}"; echo '{"exit":0}'; } \
        >"$work/standin/check-setup.script"
    step "{\"event\":\"ready\",\"protocol\":2,\"generation\":1,\"transport\":\"usb\",\"gateOpen\":true,\"udid\":\"$bus_udid\",\"capabilities\":[\"tavrin.touch.v2\",\"tavrin.clipboard.rpc.v1\",\"tavrin.usb_keyboard.v1\"]}" \
        >"$work/standin/usb.script"
}

# write_bus_phone_scripts <UDID>...: each phone's own set-up answer and bridge announcement, for
# runs with several phones on the bus.
write_bus_phone_scripts() {
    local udid step
    step() { jq -cn --arg line "$1" '{out: $line}'; }
    for udid in "$@"; do
        { step "{\"state\":\"Completed\",\"code\":\"\",\"udid\":\"$udid\"}"; echo '{"exit":0}'; } \
            >"$work/standin/check-setup.$udid.script"
        step "{\"event\":\"ready\",\"protocol\":2,\"generation\":1,\"transport\":\"usb\",\"gateOpen\":true,\"udid\":\"$udid\",\"capabilities\":[\"tavrin.touch.v2\",\"tavrin.clipboard.rpc.v1\",\"tavrin.usb_keyboard.v1\"]}" \
            >"$work/standin/usb.$udid.script"
    done
}

# ready_phones: how many phones the workflow has found ready to control (a phone found ready
# again counts once).
ready_phones() {
    grep -a "phase=Ready setup_state=Completed setup_code= developer_mode=enabled .* control_ready=1" \
        "$(find "$XDG_DATA_HOME" -name capture.txt | head -1)" 2>/dev/null \
        | grep -ao "连接判定 [0-9]*:" | sort -u | wc -l
}
ready_phones_reach() { [[ "$(ready_phones)" -ge "$1" ]]; }

# start_bus_program <phone on bus host> [<phone count>]: the program over the bus phones (one
# unless told), once the control of each is ready; `workbench` is its window. The host ends the
# program when its input pipe closes. The simulated wireless host keeps its sender back until
# then, so the bus phones are numbered first and the sender after them, however the machine's
# load orders their discovery.
start_bus_program() {
    local count="${2:-1}"
    touch "$work/host/sender.hold"
    rm -f "$work/bus.in"
    mkfifo "$work/bus.in"
    host_input="$work/bus.in" launch_host "$1" "$work/bus" h264_high_1170x2532 ${2:+"$2"} -- "$work/app/Tavrin_IOS"
    exec {bus_input}>"$work/bus.in"
    await_window 30 "the workbench window over the bus phones" '塔文苹果投屏'
    workbench="$window"
    wait_for $(( 60 + 30 * (count - 1) )) "the workflow to find $count bus phone(s) ready to control" ready_phones_reach "$count"
    rm -f "$work/host/sender.hold"
}

# restart_over_two_bus_phones <phone on bus host>: the workbench closed, the program started
# afresh (no configuration, data or bridge record kept) over two bus phones, both ready.
restart_over_two_bus_phones() {
    wmctrl -i -c "$workbench"
    ends_with_zero "wmctrl -c on the workbench over one bus phone"
    rm -rf "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$work/standin/record.jsonl" "$work/bus"
    mkdir -p "$work/bus"
    write_bus_phone_scripts "$bus_udid" "$second_bus_udid"
    start_bus_program "$1" 2
}

bridge_starts() { grep -c '"args":\["--usb"' "$work/standin/record.jsonl" 2>/dev/null || true; }
record_lines() { wc -l <"$work/standin/record.jsonl"; }
# bridge_frames_since <line>: the frames the newest bridge decoded after that line of the record,
# one JSON object each.
bridge_frames_since() {
    awk -v mark="$1" '/"args":\["--usb"/ { n = NR } { line[NR] = $0 }
        END { if (n < mark) n = mark; for (i = n + 1; i <= NR; i++) print line[i] }' \
        "$work/standin/record.jsonl" | jq -c 'select(.frame?) | .frame'
}

# at_bridge <seconds> <what> <action> <check>: runs the action, then waits for the check, a
# command reading on its standard input the frames the bridge decoded since the action began.
# Done again once when a new bridge started meanwhile: the old one had given up and lost what it
# was sent.
at_bridge() {
    local limit="$1" what="$2" action="$3" check="$4" attempt starts mark i
    for attempt in 1 2; do
        starts="$(bridge_starts)" mark="$(record_lines)"
        "$action"
        for (( i=0; i<limit*10; i++ )); do
            if bridge_frames_since "$mark" | "$check" >/dev/null 2>&1; then return 0; fi
            [[ "$(bridge_starts)" == "$starts" ]] || break
            sleep 0.1
        done
        [[ "$(bridge_starts)" == "$starts" ]] && break
        echo "a new bridge started during: $what; once more"
        sleep 1
    done
    fail "waited ${limit} s for ${what}: $(bridge_frames_since "$mark" | tail -4 | tr '\n' ' ')"
}
