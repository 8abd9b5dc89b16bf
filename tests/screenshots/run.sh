#!/usr/bin/env bash
# The standalone application as a person sees it: under a virtual display it opens a generated
# mix, analyses it, shows the verdict, opens the details, and leaves two PNGs of the screen.
# Fails when the window never shows a verdict.
# Usage: tests/screenshots/run.sh PATH/TO/Quorvel OUTPUT_FOLDER
set -euo pipefail
app=$(realpath "${1:?usage: run.sh APP OUTPUT_FOLDER}")
out=$(realpath -m "${2:?usage: run.sh APP OUTPUT_FOLDER}")
here=$(cd "$(dirname "$0")" && pwd)

if [ -z "${QUORVEL_UNDER_XVFB:-}" ]; then
    # -noreset keeps the atoms interned below alive between client connections.
    QUORVEL_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$0" "$app" "$out"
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

bash "$here/../../scripts/make-example.sh" "$work/Example Mix.wav"

# A bare X server has no window manager; the framework uses these atoms without checking.
xprop -root -f QUORVEL_WM_ATOMS 32a -set QUORVEL_WM_ATOMS \
    "WM_PROTOCOLS,WM_DELETE_WINDOW,WM_TAKE_FOCUS,_NET_WM_PING,WM_CHANGE_STATE,WM_STATE"

# A fresh home: no saved state or audio setup from an earlier run replaces the file.
HOME="$work/home" "$app" "$work/Example Mix.wav" >"$work/app.log" 2>&1 &
pid=$!

# Pixels in the verdict colours (success green, warning orange); none show before a result.
verdict_pixels () {
    local total=0 colour n
    for colour in '#2ecc71' '#ffa500'; do
        n=$(convert "$1" -alpha off -fill black +opaque "$colour" -fill white -opaque "$colour" \
            -format '%[fx:round(mean*w*h)]' info:)
        total=$((total + n))
    done
    echo "$total"
}

shown=0
for _ in $(seq 1 120); do
    sleep 0.5
    kill -0 "$pid" 2>/dev/null || { cat "$work/app.log"; echo "the application ended early"; exit 1; }
    import -window root "$work/now.png"
    if [ "$(verdict_pixels "$work/now.png")" -gt 200 ]; then shown=1; break; fi
done

if [ "$shown" -ne 1 ]; then
    cp "$work/now.png" "$out/standalone-no-verdict.png"
    echo "the window never showed a verdict (see $out/standalone-no-verdict.png)"
    exit 1
fi

sleep 1 # let the window follow the editor's new height
import -window root "$out/standalone-closed.png"

# "Details" sits at the editor's bottom right: 74 px in from the right, 66 px up from the bottom.
window=$(xdotool search --name '^Quorvel$' | head -n 1)
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove $((X + WIDTH - 75)) $((Y + HEIGHT - 66)) click 1
sleep 1.5
import -window root "$out/standalone-open.png"

echo "screenshots: $out/standalone-closed.png $out/standalone-open.png"
