#!/usr/bin/env bash
# Writes the example mix: 20 s of stereo pink noise over a pulsing A-minor chord, 24-bit WAV.
# Usage: scripts/make-example.sh OUT.wav
set -euo pipefail
out=${1:?usage: make-example.sh OUT.wav}
mkdir -p "$(dirname "$out")"
ffmpeg -v error -y \
    -f lavfi -i "anoisesrc=color=pink:amplitude=0.10:duration=20:seed=3" \
    -f lavfi -i "anoisesrc=color=pink:amplitude=0.10:duration=20:seed=5" \
    -f lavfi -i "sine=frequency=110:duration=20" \
    -f lavfi -i "sine=frequency=130.81:duration=20" \
    -f lavfi -i "sine=frequency=164.81:duration=20" \
    -filter_complex "[2][3][4]amix=inputs=3,volume=0.9,tremolo=f=1.5:d=0.7,asplit[a][b];[0][a]amix=inputs=2[l];[1][b]amix=inputs=2[r];[l][r]join=inputs=2:channel_layout=stereo,highpass=f=30,volume=5" \
    -ar 44100 -c:a pcm_s24le "$out"
