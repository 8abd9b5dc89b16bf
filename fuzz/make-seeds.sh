#!/usr/bin/env bash
# Writes the seed corpus: one short, ordinary file of each kind the decoder reads, a few KB each.
# Made once with Debian 12's ffmpeg and committed; rerun only to change the seeds.
set -euo pipefail
cd "$(dirname "$0")/corpus/seeds"

tone () { ffmpeg -hide_banner -loglevel error -y -f lavfi -i "sine=frequency=440:sample_rate=$1:duration=$2" -ac "$3" "${@:4}"; }

tone 8000 0.05 2 -c:a pcm_s16le -metadata title=Seed wav-16bit.wav
tone 8000 0.05 1 -c:a pcm_s24le -write_bext 1 wav-24bit-bext.wav
tone 8000 0.05 2 -c:a pcm_f32le wav-float.wav
tone 8000 0.03 3 -c:a pcm_s16le wav-extensible.wav
tone 8000 0.05 2 -c:a pcm_s16le -rf64 always wav-rf64.wav
tone 8000 0.05 2 -c:a pcm_s16be aiff-16bit.aiff
tone 8000 0.05 2 -c:a pcm_s16le aifc-sowt.aiff
tone 8000 0.05 1 -c:a pcm_f32be aifc-fl32.aiff
tone 8000 0.2 2 -c:a flac flac-16bit.flac
tone 8000 0.2 1 -c:a libvorbis -q:a 0 vorbis.ogg
tone 44100 0.3 1 -c:a libmp3lame -b:a 32k mp3.mp3
tone 11025 0.3 2 -c:a libmp3lame -b:a 16k mp3-mpeg25.mp3  # MPEG-2.5: 576-sample frames at a quarter rate
tone 22050 0.2 1 -c:a wmav2 -b:a 32k wma.wma

# ffmpeg pads the FLAC metadata with 8 KB of zeros; the seed keeps only the real blocks.
python3 - <<'PY'
path = 'flac-16bit.flac'
data = open(path, 'rb').read()
pos, blocks = 4, []
while True:
    header, size = data[pos], int.from_bytes(data[pos + 1:pos + 4], 'big')
    blocks.append((header & 0x7f, data[pos + 4:pos + 4 + size]))
    pos += 4 + size
    if header & 0x80:
        break
kept = [b for b in blocks if b[0] != 1]  # 1: PADDING
out = b'fLaC'
for i, (kind, body) in enumerate(kept):
    out += bytes([(0x80 if i == len(kept) - 1 else 0) | kind]) + len(body).to_bytes(3, 'big') + body
open(path, 'wb').write(out + data[pos:])
PY
