# Sourced first by the GUI scripts whose run needs a network namespace of its own (fixed ports,
# or a connection table that holds only the run's own connections): re-runs the sourcing script,
# with its arguments, under `unshare --net` with the loopback interface up. Needs root.
if [[ -z "${TAVRIN_GUI_PRIVATE_NET:-}" ]]; then
    exec env TAVRIN_GUI_PRIVATE_NET=1 unshare --net bash -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$@"
fi
