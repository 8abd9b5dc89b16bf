#!/usr/bin/env bash
# Our decode of a 30-minute stereo file next to FFmpeg's, as a 24-bit WAV and a 320 kbit/s MP3 of
# the same audio: the best of three wall times each, and our decode's peak memory next to the
# size of the decoded audio itself. Run on demand from the project's root after a Release build;
# the files are written once into build/bench-files/.
# Usage: bench/decode-vs-ffmpeg.sh [QUORVEL-BENCH]
set -euo pipefail
cd "$(dirname "$0")/.."
bench=${1:-build/release/bench/quorvel-bench}
[ -x "$bench" ] || { echo "no $bench: build the Release tree first" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed (Debian package: time)" >&2; exit 1; }

files=build/bench-files
seconds=1800
wav=$files/long-stereo-24bit.wav
mp3=$files/long-stereo-320k.mp3
tiny=$files/one-second.wav
mkdir -p "$files"

# Pink noise per channel over a pulsing chord: enough going on in every band that the encoder
# spends its bits as it would on music.
if [ ! -s "$wav" ]; then
    echo "writing $wav" >&2
    ffmpeg -v error -y \
        -f lavfi -i "anoisesrc=color=pink:amplitude=0.10:duration=$seconds:seed=3" \
        -f lavfi -i "anoisesrc=color=pink:amplitude=0.10:duration=$seconds:seed=5" \
        -f lavfi -i "sine=frequency=110:duration=$seconds" \
        -f lavfi -i "sine=frequency=130.81:duration=$seconds" \
        -f lavfi -i "sine=frequency=164.81:duration=$seconds" \
        -filter_complex "[2][3][4]amix=inputs=3,volume=0.9,tremolo=f=1.5:d=0.7,asplit[a][b];[0][a]amix=inputs=2[l];[1][b]amix=inputs=2[r];[l][r]join=inputs=2:channel_layout=stereo,highpass=f=30,volume=5" \
        -ar 44100 -c:a pcm_s24le -f wav "$wav.part"
    mv "$wav.part" "$wav"
fi
if [ ! -s "$mp3" ]; then
    echo "writing $mp3" >&2
    ffmpeg -v error -y -i "$wav" -c:a libmp3lame -b:a 320k -f mp3 "$mp3.part"
    mv "$mp3.part" "$mp3"
fi
# The process's own footprint, without long audio, to read the peak against.
[ -s "$tiny" ] || ffmpeg -v error -y -i "$wav" -t 1 -c:a pcm_s24le "$tiny"

field() # NAME JSON-LINE: a number field of the bench's line
{
    sed -n "s/.*\"$1\":\([0-9.eE+-]*\).*/\1/p" <<<"$2"
}

ours_seconds()
{
    local line
    line=$("$bench" decode "$1")
    local s
    s=$(field seconds "$line")
    [ -n "$s" ] || { echo "decode refused $1: $line" >&2; exit 1; }
    echo "$s"
}

ffmpeg_seconds()
{
    local start end
    start=$(date +%s.%N)
    ffmpeg -threads 1 -v error -i "$1" -f f32le - >/dev/null
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}

peak_kilobytes()
{
    /usr/bin/time -v "$bench" decode "$1" 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p'
}

best()
{
    printf '%s\n' "$@" | sort -g | head -1
}

base_kb=$(peak_kilobytes "$tiny")
printf '%-26s %10s %10s %7s %11s %11s %11s\n' file "ours s" "ffmpeg s" ratio "peak MiB" "audio MiB" "peak/audio"
for file in "$wav" "$mp3"; do
    line=$("$bench" decode "$file") || { echo "decode refused $file: $line" >&2; exit 1; }
    frames=$(field frames "$line")
    channels=$(field numChannels "$line")
    ours=() theirs=()
    for _ in 1 2 3; do # alternating, so that both meet the same cache and clock
        ours+=("$(ours_seconds "$file")")
        theirs+=("$(ffmpeg_seconds "$file")")
    done
    o=$(best "${ours[@]}")
    t=$(best "${theirs[@]}")
    peak_kb=$(peak_kilobytes "$file")
    awk -v name="$(basename "$file")" -v o="$o" -v t="$t" -v peak="$peak_kb" \
        -v frames="$frames" -v channels="$channels" 'BEGIN {
            audio = frames * channels * 4 / 1048576
            printf "%-26s %10.3f %10.3f %7.2f %11.1f %11.1f %11.3f\n", name, o, t, o / t, peak / 1024, audio,
                   peak / 1024 / audio
        }'
done
echo "ours holds the decoded audio, so its time includes the first touch of that memory, which" \
     "FFmpeg writing to /dev/null never has; in a virtual machine that can cost seconds."
echo "seconds: best of 3; peak: our decode's maximum resident set (decoding a 1 s file:" \
     "$((base_kb / 1024)) MiB); audio: frames x channels x 4 bytes"
