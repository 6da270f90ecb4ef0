# A private desktop for the GUI scripts, sourced by them: a fresh Xvfb server on a display number
# no one else uses, openbox owning it, and the one way every child ends (asked to stop, up to ~2 s
# to do so, then killed and reaped). The sourcing script sets `work` (its temporary folder) first,
# adds every child's pid to `children` and calls start_desktop.
children=()

end_child() {
    local pid="$1" i
    kill -TERM "$pid" 2>/dev/null || return 0
    for i in $(seq 20); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}
finish() {
    local i
    for (( i=${#children[@]}-1; i>=0; i-- )); do end_child "${children[$i]}"; done
    rm -rf "$work"
}
trap finish EXIT

fail() { echo "FAIL: $*" >&2; [[ -f "$work/host.log" ]] && sed 's/^/host: /' "$work/host.log" >&2; exit 1; }

# wait_for <seconds> <what> <command...>: polls the command every 0.1 s until it succeeds.
wait_for() {
    local limit="$1" what="$2" i
    shift 2
    for (( i=0; i<limit*10; i++ )); do
        if "$@" >/dev/null 2>&1; then return 0; fi
        sleep 0.1
    done
    fail "waited ${limit} s for ${what}"
}

start_desktop() {
    # Xvfb picks a free display number and writes it to the pipe.
    exec {displayfd}<> <(:)
    Xvfb -displayfd "$displayfd" -screen 0 1920x1080x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    children+=($!)
    read -r -t 10 -u "$displayfd" number || fail "Xvfb did not report its display"
    export DISPLAY=":$number"
    openbox --sm-disable >"$work/openbox.log" 2>&1 &
    children+=($!)
    wait_for 10 "openbox to own the screen" sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'
    export QT_QPA_PLATFORM=xcb QT_QUICK_BACKEND=software
}

# The program's per-user folders, all inside the script's temporary folder.
private_home() {
    export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
    export XDG_RUNTIME_DIR="$work/run"
    mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
}

# start_workbench <program>: the workbench program with its output in host.log; its pid in
# workbench_pid, its window in window once mapped.
start_workbench() {
    "$1" >"$work/host.log" 2>&1 &
    workbench_pid=$!
    children+=("$workbench_pid")
    wait_for 30 "the workbench window" sh -c "xdotool search --onlyvisible --name '塔文苹果投屏' | head -1 | grep -q ."
    window="$(xdotool search --onlyvisible --name '塔文苹果投屏' | head -1)"
}
