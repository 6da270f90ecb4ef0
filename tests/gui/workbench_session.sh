# The workbench host's session for the GUI scripts, sourced after desktop_session.sh has started
# the desktop: a fresh host with a fresh configuration, expressions said to it on its standard
# input and clicks at named items. The sourcing script sets `host`.

# start_host: a fresh host with a fresh configuration, its standard input on a pipe of ours.
start_host() {
    rm -rf "$config_home" "$work/input"
    mkfifo "$work/input"
    host_input="$work/input" launch_host "$host"
    exec {input}>"$work/input"
    await_host_window '塔文苹果投屏'
    sleep 0.5
}
# say <expression>: evaluated in the window's context; waits for its answer line.
say() {
    local before
    before="$(grep -c '^= ' "$work/host.log" || true)"
    echo "$1" >&"$input"
    wait_for 5 "the answer to $1" sh -c "[ \"\$(grep -c '^= ' '$work/host.log')\" -gt $before ]"
    sleep 0.3
}
answer() { grep '^= ' "$work/host.log" | tail -1 | cut -c3-; }
# click_named <objectName>: a click at the centre of that item.
click_named() {
    say "hostProbe.centerOf('$1')"
    local at
    at="$(answer | awk '{print $1" "$2}')"
    [[ "$at" != none* ]] || fail "no item named $1"
    # shellcheck disable=SC2086
    xdotool mousemove --window "$window" $at click 1
    sleep 0.3
}
