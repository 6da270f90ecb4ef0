# A private desktop for the GUI scripts, sourced by them: a fresh Xvfb server on a display number
# no one else uses, openbox owning it, and the one way every child ends (asked to stop, up to ~2 s
# to do so, then killed and reaped), and the steps every script takes with its host. The sourcing
# script sets `shots` (its screenshot folder, if it takes screenshots) first, adds every child's
# pid to `children` and calls start_desktop; `work` is the run's temporary folder, removed at the
# end.
if [[ -n "${shots:-}" ]]; then mkdir -p "$shots"; fi
work="${work:-$(mktemp -d)}"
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

# fail <why>: ends the script; the host's output and, for the real program, the last lines its
# capture log holds about its phones follow the reason.
fail() {
    local capture
    echo "FAIL: $*" >&2
    [[ -f "$work/host.log" ]] && sed 's/^/host: /' "$work/host.log" >&2
    capture="$(find "${XDG_DATA_HOME:-$work/none}" -name capture.txt 2>/dev/null | head -1)"
    [[ -n "$capture" ]] && grep -a "ui_event \(设备 \|自动连接 \|连接判定 \)\|wireless_hub" "$capture" \
        | sed 's/\[tid=[^]]*\] \|\[session=[^]]*\] //g; s/^/capture: /' | tail -n 40 >&2
    exit 1
}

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
    # The hosts' configuration lives below the run's temporary folder, never the user's own.
    config_home="$work/config"
    export XDG_CONFIG_HOME="$config_home"
}

# The host under test writes its output to $work/host.log, emptied at each start.
host_line() { grep -q -- "$1" "$work/host.log"; }

# launch_host <command...>: the host in the background, its standard input from $host_input (a
# pipe of the script's) or from nothing; `host_pid` is its pid.
launch_host() {
    : >"$work/host.log"
    "$@" <"${host_input:-/dev/null}" >"$work/host.log" 2>&1 &
    host_pid=$!
    children+=("$host_pid")
}
stop_host() { end_child "$host_pid"; }

# await_window <seconds> <what> <title pattern>: `window` is the first visible window so named.
await_window() {
    wait_for "$1" "$2" sh -c "xdotool search --onlyvisible --name '$3' | head -1 | grep -q ."
    window="$(xdotool search --onlyvisible --name "$3" | head -1)"
}
# await_host_window <title pattern>: the host said "ready" and its window is mapped;
# `config_file` is the configuration file the host named in that line, if it named one.
await_host_window() {
    wait_for 20 "the host window" host_line "^ready"
    await_window 10 "the window to be mapped" "$1"
    config_file="$(sed -n 's/^ready config=//p' "$work/host.log")"
}

shot() { import -window "$window" "$shots/$1.png" || fail "screenshot $1"; }

# ends_with_zero <how>: the host has ended by itself, within 10 s (a forced quit takes a moment;
# a busy machine gives it more), with exit code 0.
ends_with_zero() {
    local i code
    for (( i=0; i<100; i++ )); do
        kill -0 "$host_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$host_pid" 2>/dev/null && fail "$1 did not end the workbench within 10 s"
    code=0
    wait "$host_pid" || code=$?
    [[ "$code" == 0 ]] || fail "$1 ended the workbench with code $code"
}

# start_fetch_listener: a TCP listener on an ephemeral loopback port, `port`; each connection it
# takes is a line in $work/listener.log (a page or a name that must load nothing leaves it empty).
start_fetch_listener() {
    python3 - "$work/port" >"$work/listener.log" 2>&1 <<'PY' &
import socket, sys
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen()
open(sys.argv[1], "w").write(str(server.getsockname()[1]))
while True:
    connection, _ = server.accept()
    print("connection", flush=True)
    connection.close()
PY
    children+=($!)
    wait_for 5 "the listener's port" test -s "$work/port"
    port="$(cat "$work/port")"
}

# drag <from x y> <to x y>: in `window`, the left button down, eight moves, up.
drag() {
    xdotool mousemove --window "$window" "$1" "$2" mousedown 1
    local i
    for i in 1 2 3 4 5 6 7 8; do
        xdotool mousemove --window "$window" $(( $1 + ($3 - $1) * i / 8 )) $(( $2 + ($4 - $2) * i / 8 ))
        sleep 0.05
    done
    xdotool mouseup 1
    sleep 0.8
}
