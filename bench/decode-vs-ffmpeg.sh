#!/usr/bin/env bash
# Our decode of a 30-minute stereo file next to FFmpeg's, as a 24-bit WAV and a 320 kbit/s MP3 of
# the same audio: the best of three wall times each, and our decode's peak memory next to the
# size of the decoded audio itself; then the same MP3 with its Info frame count claiming far too
# much and far too little, since that count only guesses at the memory to reserve. Run on demand
# from the project's root after a Release build; the files are written once into build/bench-files/.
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

# The Info header's frame count, in the first frame after any ID3v2 tag, rewritten (and the LAME
# tag's CRC with it, which FFmpeg's muxer takes over the frame's first 190 bytes). Exits 3 when
# there is no Info header to rewrite.
set_info_frames() # MP3 COUNT
{
    python3 - "$1" "$2" <<'PY'
import struct, sys

def crc16(data):
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc

path, count = sys.argv[1], int(sys.argv[2], 0)
with open(path, "r+b") as f:
    head = f.read(10)
    start = 0
    if head[:3] == b"ID3":
        s = head[6:10]
        start = 10 + (s[0] << 21 | s[1] << 14 | s[2] << 7 | s[3]) + (10 if head[5] & 0x10 else 0)
    f.seek(start)
    frame = bytearray(f.read(1024))
    at = max(frame.find(b"Info", 4, 40), frame.find(b"Xing", 4, 40))
    if frame[:1] != b"\xff" or at < 0 or not struct.unpack(">I", frame[at + 4:at + 8])[0] & 1:
        sys.exit(3)
    crc_at = at + 154  # frames, bytes, TOC and quality, then the LAME tag's last two bytes
    zeroed = bytearray(frame)
    zeroed[crc_at:crc_at + 2] = b"\0\0"
    crc_ok = crc16(zeroed[:190]) == struct.unpack(">H", frame[crc_at:crc_at + 2])[0]
    frame[at + 8:at + 12] = struct.pack(">I", count)
    if crc_ok:
        frame[crc_at:crc_at + 2] = b"\0\0"
        frame[crc_at:crc_at + 2] = struct.pack(">H", crc16(frame[:190]))
    f.seek(start)
    f.write(frame)
PY
}

# A frame count claiming far too much and one claiming far too little: the decode has to hold what
# the stream delivers without trusting either, in memory as in frames.
too_much=$files/long-stereo-320k-claims-2147483647-frames.mp3
too_little=$files/long-stereo-320k-claims-100-frames.mp3
for pair in "$too_much 0x7FFFFFFF" "$too_little 100"; do
    read -r out count <<<"$pair"
    [ -s "$out" ] && continue
    echo "writing $out" >&2
    cp "$mp3" "$out.part"
    if ! set_info_frames "$out.part" "$count"; then
        # That MP3 has no Info header to rewrite: one written with it from the same audio.
        ffmpeg -v error -y -i "$wav" -c:a libmp3lame -b:a 320k -write_xing 1 -f mp3 "$out.part"
        set_info_frames "$out.part" "$count"
    fi
    mv "$out.part" "$out"
done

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
    [ "$file" != "$mp3" ] || mp3_frames=$frames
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

# One decode each, for its peak, beside the truthful MP3's frame count: the count decides nothing
# but the first reservation, so frames should match and the peak stay near the truthful one's.
echo
printf '%-46s %11s %11s %11s %11s\n' "same MP3, Info frame count claiming" "frames" "peak MiB" "audio MiB" \
    "above/audio"
for file in "$too_much" "$too_little"; do
    usage=$(mktemp) err=$(mktemp)
    line=$(/usr/bin/time -v -o "$usage" "$bench" decode "$file" 2>"$err") || true
    peak_kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$usage")
    frames=$(field frames "$line")
    if [ -z "$frames" ]; then # a refusal or a failure is this bench's finding, not its end
        printf '%-46s refused or failed, peak %s MiB: %s\n' "$(basename "$file")" "$((${peak_kb:-0} / 1024))" \
            "$(echo "$line" "$(tail -1 "$err")")"
        rm -f "$usage" "$err"
        continue
    fi
    rm -f "$usage" "$err"
    channels=$(field numChannels "$line")
    awk -v name="$(basename "$file")" -v frames="$frames" -v truth="$mp3_frames" -v peak="$peak_kb" \
        -v base="$base_kb" -v channels="$channels" 'BEGIN {
            audio = frames * channels * 4 / 1048576
            d = frames - truth
            printf "%-46s %11s %11.1f %11.1f %11.3f\n", name, d == 0 ? "as truthful" : sprintf("%+d", d),
                   peak / 1024, audio, (peak - base) / 1024 / audio
        }'
done
echo "above/audio: the peak less that of the 1 s decode, against the audio; frames: against the" \
     "truthful MP3's"
