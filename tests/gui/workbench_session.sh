# The workbench host's session for the GUI scripts, sourced after desktop_session.sh has started
# the desktop: a fresh host with a fresh configuration, expressions said to it on its standard
# input, clicks at named items and screenshots of its window. The sourcing script sets `host` and
# `shots`.
config_home="$work/config"
export XDG_CONFIG_HOME="$config_home"

host_line() { grep -q -- "$1" "$work/host.log"; }
# start_host: a fresh host with a fresh configuration, its standard input on a pipe of ours.
start_host() {
    rm -rf "$config_home" "$work/input"
    mkfifo "$work/input"
    : >"$work/host.log"
    "$host" <"$work/input" >"$work/host.log" 2>&1 &
    host_pid=$!
    children+=("$host_pid")
    exec {input}>"$work/input"
    wait_for 20 "the workbench window" host_line "^ready"
    wait_for 10 "the window to be mapped" sh -c "xdotool search --onlyvisible --name '塔文苹果投屏' | head -1 | grep -q ."
    window="$(xdotool search --onlyvisible --name '塔文苹果投屏' | head -1)"
    config_file="$(sed -n 's/^ready config=//p' "$work/host.log")"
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
shot() { import -window "$window" "$shots/$1.png" || fail "screenshot $1"; }
