# USB phones for the real program's desktop scripts, sourced after desktop_session.sh: the
# simulated usbmuxd (as a program) lists them and answers their lockdown, and umockdev's preload
# library shows the program a device tree in which each is an Apple phone on bus 1, so discovery
# finds the same phones on the bus and on the mux. The sourcing script names the mux program in
# `sim_usbmuxd` and calls start_usb_phones, then starts the program with `usb_phones_run` before
# its command line.

# usb_phone_record <sysName> <address> <serial> <product id>: the umockdev record of one phone.
usb_phone_record() {
    local name="$1" address="$2" serial="$3" product="$4" devname
    devname="$(printf 'bus/usb/001/%03d' "$address")"
    cat <<EOF
P: /devices/pci0000:00/usb1/$name
N: $devname
E: SUBSYSTEM=usb
E: DEVTYPE=usb_device
E: DRIVER=usb
E: BUSNUM=001
E: DEVNUM=$(printf '%03d' "$address")
E: DEVNAME=/dev/$devname
A: idVendor=05ac\n
A: idProduct=$product\n
A: bcdDevice=1408\n
A: serial=$serial\n
A: product=iPhone\n
A: manufacturer=Apple Inc.\n
A: bDeviceClass=00\n
A: bNumConfigurations=4\n
A: bNumInterfaces= 3\n
A: bConfigurationValue=4\n
A: authorized=1\n
A: busnum=1\n
A: devnum=$address\n
A: speed=480\n

EOF
}

# start_usb_phones <fixture json> <sysName:address:serial>...: the mux serves the fixture's phones,
# each named device is on the bus (product 12a8) under its parent root hub.
start_usb_phones() {
    local fixture="$1" entry name address serial
    shift
    printf '%s' "$fixture" >"$work/phones.json"
    {
        printf 'P: /devices/pci0000:00/usb1\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\n'
        printf 'A: idVendor=1d6b\\n\nA: idProduct=0002\\n\nA: bDeviceClass=09\\n\nA: bConfigurationValue=1\\n\n'
        printf 'A: busnum=1\\n\nA: devnum=1\\n\nA: authorized=1\\n\n\n'
        for entry in "$@"; do
            IFS=: read -r name address serial <<<"$entry"
            usb_phone_record "$name" "$address" "$serial" 12a8
        done
    } >"$work/phones.umockdev"
    rm -f "$work/mux.in"
    mkfifo "$work/mux.in"
    # The simulated usbmuxd serves until its standard input ends: the pipe stays open for writing.
    "$sim_usbmuxd" --listen "UNIX:$work/usbmuxd" --fixture "$work/phones.json" <"$work/mux.in" >"$work/mux.log" 2>&1 &
    children+=($!)
    exec {mux_input}>"$work/mux.in"
    wait_for 10 "the simulated usbmuxd to listen" grep -q '^listening' "$work/mux.log"
    export USBMUXD_SOCKET_ADDRESS="UNIX:$work/usbmuxd"
}
# usb_phones_run <command...>: the command sees the phones' device tree.
usb_phones_run() { umockdev-run --device "$work/phones.umockdev" -- "$@"; }
# stop_usb_phones_host: ends the host started through usb_phones_run. umockdev-run passes the
# request on and may be gone before the program has finished quitting (and released its single-
# instance lock and saved its configuration): the program itself is awaited too.
stop_usb_phones_host() {
    local program_pid
    program_pid="$(pgrep -P "$host_pid" | head -1 || true)"
    end_child "$host_pid"
    [[ -z "$program_pid" ]] || wait_for 10 "the program under umockdev to end" sh -c "! kill -0 $program_pid"
}
# program_environment <core runtime folder> <simulated host scenario>: the program's home, data,
# cache and runtime folders below the run's temporary folder, the real core from the runtime
# folder and the simulated wireless host playing the scenario in $work/host.
program_environment() {
    export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/run"
    mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$work/host" && chmod 700 "$XDG_RUNTIME_DIR"
    export TAVRIN_RUNTIME_DIR="$1" TAVRIN_SIM_HOST_DIR="$work/host" TAVRIN_SIM_HOST_SCENARIO="$2"
}
# log_has <text>: the program's capture log holds the text.
log_has() { grep -qa -- "$1" "$(find "$XDG_DATA_HOME" -name capture.txt | head -1)" 2>/dev/null; }
