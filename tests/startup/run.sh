#!/usr/bin/env bash
# The standalone application started as a person starts it: a file on its command line, and the
# settings an earlier run saved. Under a virtual display, for settings that name nothing yet, no
# track, a track that is gone and a track that exists, it waits for the window to show the verdict
# of the track that must stand, closes the window with its close button (the framework then saves
# the state into the settings) and reads which track the saved state names. Leaves a PNG of each
# window in OUTPUT_FOLDER. Fails when a verdict never shows or the wrong track is saved.
# Usage: tests/startup/run.sh PATH/TO/Quorvel OUTPUT_FOLDER
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../support/xvfb-session.sh" "$0" "$@"

# The command-line song is clean (a green verdict) and short, so that it often loads before the
# settings are restored; the saved one is mono (an orange verdict).
bash "$here/../../scripts/make-example.sh" "$work/example.wav"
ffmpeg -v error -i "$work/example.wav" -t 4 -c:a pcm_s24le "$work/cmdline-song.wav"
ffmpeg -v error -i "$work/example.wav" -ac 1 -c:a pcm_s24le "$work/saved-song.wav"

pixels_of () {
    convert "$1" -alpha off -fill black +opaque "$2" -fill white -opaque "$2" -format '%[fx:round(mean*w*h)]' info:
}

green='#2ecc71'
orange='#ffa500'
failures=0

# start_up NAME SAVED_TRACK|- EXPECTED_TRACK VERDICT_COLOUR
start_up () {
    local name=$1 saved=$2 expected=$3 colour=$4
    local home="$work/$name" settings shown=0
    settings="$home/.config/Quorvel/Quorvel.settings"
    mkdir -p "$(dirname "$settings")"
    if [ "$saved" != "-" ]; then python3 "$here/settings.py" write "$settings" "$saved"; fi

    env -u XDG_CONFIG_HOME HOME="$home" "$app" "$work/cmdline-song.wav" >"$work/$name.log" 2>&1 &
    pid=$!
    for _ in $(seq 1 120); do
        sleep 0.5
        kill -0 "$pid" 2>/dev/null || { cat "$work/$name.log"; echo "$name: the application ended early"; exit 1; }
        import -window root "$work/now.png"
        if [ "$(pixels_of "$work/now.png" "$colour")" -gt 200 ]; then shown=1; break; fi
    done
    sleep 1 # let the window follow the editor's new height
    import -window root "$out/startup-$name.png"

    # The close button sits at the right end of the framework's own title bar.
    local window
    window=$(xdotool search --name '^Quorvel$' | head -n 1)
    eval "$(xdotool getwindowgeometry --shell "$window")"
    xdotool mousemove $((X + WIDTH - 16)) $((Y + 12)) click 1
    for _ in $(seq 1 40); do kill -0 "$pid" 2>/dev/null || break; sleep 0.25; done
    if kill -0 "$pid" 2>/dev/null; then echo "$name: the close button did not end the application"; exit 1; fi
    wait "$pid" || true
    pid=

    local named
    named=$(python3 "$here/settings.py" track "$settings")
    if [ "$shown" -ne 1 ]; then
        echo "FAIL $name: the window never showed the verdict of $(basename "$expected") (see $out/startup-$name.png)"
        failures=$((failures + 1))
    elif [ "$named" != "$expected" ]; then
        echo "FAIL $name: the saved state names '$named', not '$expected'"
        failures=$((failures + 1))
    else
        echo "ok   $name: $(basename "$expected") shown and saved"
    fi
}

start_up no-settings - "$work/cmdline-song.wav" "$green"
start_up no-track "" "$work/cmdline-song.wav" "$green"
start_up missing-track "$work/gone-song.wav" "$work/cmdline-song.wav" "$green"
start_up existing-track "$work/saved-song.wav" "$work/saved-song.wav" "$orange"

[ "$failures" -eq 0 ]
