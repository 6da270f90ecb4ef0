# The real workbench program on the private desktop of desktop_session.sh, sourced after it: its
# own data, cache and runtime folders below the run's folder, the real core from the given
# runtime folder and the simulated wireless host, whose AirPlay sender is the one phone.
# program_environment <core runtime folder> sets the environment (scenario "idle"); start_program
# <program> starts the workbench and returns once the sender is one of its phones.
program_environment() {
    export XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/run"
    mkdir -p "$XDG_RUNTIME_DIR" "$work/host" && chmod 700 "$XDG_RUNTIME_DIR"
    export TAVRIN_RUNTIME_DIR="$1" TAVRIN_SIM_HOST_DIR="$work/host" TAVRIN_SIM_HOST_SCENARIO=idle
}

# click <x> <y>: a left click at that point of the workbench window.
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }

# log_has <text>: the workbench's log file holds the text.
log_has() { grep -q -- "$1" "$(find "$XDG_DATA_HOME" -name capture.txt | head -1)" 2>/dev/null; }

start_program() {
    launch_host "$1"
    await_window 30 "the workbench window" '塔文苹果投屏'
    wait_for 20 "the simulated wireless host's start" test -s "$work/host/starts.txt"
    wait_for 20 "the AirPlay sender as a phone" log_has "设备 001: "
    sleep 1
}
