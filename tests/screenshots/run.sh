#!/usr/bin/env bash
# The standalone application as a person sees it: under a virtual display it opens a generated
# mix, analyses it, shows the verdict, opens the details, and leaves two PNGs of the screen.
# Fails when the window never shows a verdict or lacks the application's icon.
# Usage: tests/screenshots/run.sh PATH/TO/Quorvel OUTPUT_FOLDER
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../support/xvfb-session.sh" "$0" "$@"

bash "$here/../../scripts/make-example.sh" "$work/Example Mix.wav"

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
# The window manager shows the window with the application's own icon.
python3 "$here/window-icon.py" "$window" "$here/../../packaging/icons/hicolor/256x256/apps/com.brelt.Quorvel.png"
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove $((X + WIDTH - 75)) $((Y + HEIGHT - 66)) click 1
sleep 1.5
import -window root "$out/standalone-open.png"

echo "screenshots: $out/standalone-closed.png $out/standalone-open.png"
