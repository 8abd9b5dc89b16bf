# Sourced by the scripts that drive the application's window, whose arguments are APP and
# OUTPUT_FOLDER: reruns the calling script under a virtual display of its own, then gives it $app,
# $out (created), and a scratch folder $work that is removed on exit, as is the application whose
# process id the script keeps in $pid. Before sourcing: set -euo pipefail.
# Usage: source xvfb-session.sh "$0" "$@"

app=$(realpath "${2:?usage: $1 APP OUTPUT_FOLDER}")
out=$(realpath -m "${3:?usage: $1 APP OUTPUT_FOLDER}")
if [ -z "${QUORVEL_UNDER_XVFB:-}" ]; then
    # -noreset keeps the atoms interned below alive between client connections.
    QUORVEL_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" bash "$@"
fi

mkdir -p "$out"
work=$(mktemp -d)
pid=
cleanup () {
    local status=$?
    if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT

# A bare X server has no window manager; the framework uses these atoms without checking.
xprop -root -f QUORVEL_WM_ATOMS 32a -set QUORVEL_WM_ATOMS \
    "WM_PROTOCOLS,WM_DELETE_WINDOW,WM_TAKE_FOCUS,_NET_WM_PING,WM_CHANGE_STATE,WM_STATE"
