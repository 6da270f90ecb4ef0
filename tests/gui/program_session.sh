# The real workbench program's session for the GUI scripts, sourced after desktop_session.sh has
# started the desktop: the program's data, cache and runtime folders below the run's, the real core
# with the simulated wireless host (scenario TAVRIN_SIM_HOST_SCENARIO, default "idle"), clicks in
# the program's window and the program's start once the host's sender is one of its phones. The
# sourcing script sets `runtime` (the core runtime folder) first.
export XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_RUNTIME_DIR" "$work/host" && chmod 700 "$XDG_RUNTIME_DIR"
export TAVRIN_RUNTIME_DIR="$runtime" TAVRIN_SIM_HOST_DIR="$work/host"
export TAVRIN_SIM_HOST_SCENARIO="${TAVRIN_SIM_HOST_SCENARIO:-idle}"

click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }
log_has() { grep -q -- "$1" "$(find "$XDG_DATA_HOME" -name capture.txt | head -1)" 2>/dev/null; }
# start_program <program>: the workbench, once the simulated host's sender is one of its phones.
start_program() {
    launch_host "$1"
    await_window 30 "the workbench window" '塔文苹果投屏'
    wait_for 20 "the simulated wireless host's start" test -s "$work/host/starts.txt"
    wait_for 20 "the AirPlay sender as a phone" log_has "设备 001: "
    sleep 1
}
