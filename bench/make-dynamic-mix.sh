#!/usr/bin/env bash
# Writes the master bench's yardstick file: five minutes of stereo 44.1 kHz, 24-bit, that the
# limiter has to work on in two gain passes. Pink noise per channel with a kick every 0.5 s shared
# by both, under a level that drifts over about 9 dB (periods of 31 s and 7.3 s): about −24.6 LUFS,
# 6.5 LU of range, −7.3 dBTP. Deterministic: the same file on every run.
# Usage: bench/make-dynamic-mix.sh OUT.wav
set -euo pipefail
out=${1:?usage: make-dynamic-mix.sh OUT.wav}
mkdir -p "$(dirname "$out")"
ffmpeg -v error -y \
    -f lavfi -i "anoisesrc=color=pink:amplitude=0.4:duration=300:seed=3" \
    -f lavfi -i "anoisesrc=color=pink:amplitude=0.4:duration=300:seed=5" \
    -f lavfi -i "aevalsrc=exprs='0.3*exp(-mod(t\,0.5)*25)*sin(2*PI*55*mod(t\,0.5))':s=44100:d=300" \
    -filter_complex "[2]asplit[k1][k2];[0][k1]amix=inputs=2:normalize=0[l];[1][k2]amix=inputs=2:normalize=0[r];[l][r]join=inputs=2:channel_layout=stereo,volume='pow(10\,(3*sin(2*PI*t/31)+1.5*sin(2*PI*t/7.3)-6)/20)':eval=frame" \
    -ar 44100 -c:a pcm_s24le "$out"
