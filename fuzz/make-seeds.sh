#!/usr/bin/env bash
# Writes the seed corpus: short, ordinary files of each kind the decoder reads, a few KB each,
# with the chunks and stream layouts real files carry. Made with Debian 12's ffmpeg and our own
# Python, and committed; rerun only to change the seeds (the same ffmpeg writes the same bytes).
#   corpus/seeds      files the product must load
#   corpus/may-refuse well-formed files the product may refuse with its error text
set -euo pipefail
cd "$(dirname "$0")/corpus"
mkdir -p seeds may-refuse
cd seeds
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

tone () { ffmpeg -hide_banner -loglevel error -y -f lavfi -i "sine=frequency=440:sample_rate=$1:duration=$2" -ac "$3" "${@:4}"; }

# ffmpeg gives each Ogg stream a random serial number; a fixed one keeps the seed's bytes.
ogg_serial () {
    python3 - "$1" "$2" <<'PY'
import sys
def crc(page):
    r = 0
    for b in page:
        r ^= b << 24
        for _ in range(8):
            r = ((r << 1) ^ 0x04c11db7 if r & 0x80000000 else r << 1) & 0xffffffff
    return r
path, serial = sys.argv[1], int(sys.argv[2])
data, pos = bytearray(open(path, 'rb').read()), 0
while pos < len(data):
    segments = data[pos + 26]
    size = 27 + segments + sum(data[pos + 27:pos + 27 + segments])
    data[pos + 14:pos + 18] = serial.to_bytes(4, 'little')
    data[pos + 22:pos + 26] = bytes(4)
    data[pos + 22:pos + 26] = crc(data[pos:pos + size]).to_bytes(4, 'little')
    pos += size
open(path, 'wb').write(data)
PY
}

tone 8000 0.05 2 -c:a pcm_s16le -metadata title=Seed wav-16bit.wav
tone 8000 0.05 1 -c:a pcm_s24le -write_bext 1 wav-24bit-bext.wav
tone 8000 0.05 2 -c:a pcm_f32le wav-float.wav
tone 8000 0.03 3 -c:a pcm_s16le wav-extensible.wav
tone 8000 0.05 2 -c:a pcm_s16le -rf64 always wav-rf64.wav
tone 8000 0.05 2 -c:a pcm_s16be aiff-16bit.aiff
tone 8000 0.05 2 -c:a pcm_s16le aifc-sowt.aiff
tone 8000 0.05 1 -c:a pcm_f32be aifc-fl32.aiff
tone 8000 0.2 2 -c:a flac flac-16bit.flac
tone 8000 0.2 1 -c:a libvorbis -q:a 0 vorbis.ogg && ogg_serial vorbis.ogg 2918618696
tone 44100 0.3 1 -c:a libmp3lame -b:a 32k mp3.mp3
tone 22050 0.2 1 -c:a wmav2 -b:a 32k wma.wma

# Ogg Vorbis of many pages, larger than the CI run's inputs: libvorbisfile reads it in pieces, and
# longer runs (up to 64 KB) mutate it whole.
ffmpeg -hide_banner -loglevel error -y -f lavfi -i "anoisesrc=seed=7:sample_rate=22050:duration=5:amplitude=0.2:color=pink" \
    -ac 1 -c:a libvorbis -q:a 0 vorbis-pages.ogg && ogg_serial vorbis-pages.ogg 5

# LIST INFO as tagging tools write it.
tone 8000 0.05 1 -c:a pcm_s16le -metadata title=Seed -metadata artist=Quorvel -metadata date=2024 \
    -metadata comment="A seed" -metadata genre=Test -metadata copyright=None wav-list-info.wav

# MP3 at the MPEG-2 and MPEG-2.5 rates, VBR without a Xing header, and two encodes joined.
for rate in 22050 24000 16000; do tone "$rate" 0.3 1 -c:a libmp3lame -b:a 24k "mp3-mpeg2-$rate.mp3"; done
for rate in 8000 11025 12000; do tone "$rate" 0.4 1 -c:a libmp3lame -b:a 16k "mp3-mpeg25-$rate.mp3"; done
tone 44100 0.3 1 -c:a libmp3lame -q:a 9 -write_xing 0 mp3-vbr-no-xing.mp3
tone 44100 0.15 1 -c:a libmp3lame -b:a 32k "$scratch/a.mp3"
tone 44100 0.15 1 -c:a libmp3lame -b:a 32k -af volume=0.5 "$scratch/b.mp3"
cat "$scratch/a.mp3" "$scratch/b.mp3" >mp3-joined.mp3

# Chained Ogg Vorbis: two encodes one after the other. Links that agree load; links that differ
# in channels may be refused.
tone 8000 0.1 1 -c:a libvorbis -q:a 0 "$scratch/mono-a.ogg" && ogg_serial "$scratch/mono-a.ogg" 1
tone 8000 0.1 1 -c:a libvorbis -q:a 0 -af volume=0.5 "$scratch/mono-b.ogg" && ogg_serial "$scratch/mono-b.ogg" 2
tone 8000 0.1 2 -c:a libvorbis -q:a 0 "$scratch/stereo.ogg" && ogg_serial "$scratch/stereo.ogg" 3
cat "$scratch/mono-a.ogg" "$scratch/mono-b.ogg" >vorbis-chained.ogg
cat "$scratch/mono-a.ogg" "$scratch/stereo.ogg" >../may-refuse/vorbis-chained-channels-differ.ogg

# Chunks that samplers, cue editors and Apple Loops put around the frames, added to ffmpeg's
# files by the layout those tools use.
tone 8000 0.05 1 -c:a pcm_s16le -fflags +bitexact "$scratch/mono.wav"
tone 8000 0.01 2 -c:a pcm_s16be -fflags +bitexact "$scratch/stereo.aiff"  # small: mutations land in the chunks
tone 8000 0.005 2 -c:a pcm_s16le -rf64 always "$scratch/short-rf64.wav"
python3 - "$scratch" <<'PY'
import struct, sys
scratch = sys.argv[1]

def chunks(data, big):
    """The chunks after a RIFF/FORM header, as (id, body)."""
    pos, out = 12, []
    while pos + 8 <= len(data):
        size = int.from_bytes(data[pos + 4:pos + 8], 'big' if big else 'little')
        out.append((data[pos:pos + 4], data[pos + 8:pos + 8 + size]))
        pos += 8 + size + (size & 1)
    return out

def container(magic, kind, parts, big):
    body = kind
    for cid, payload in parts:
        body += cid + len(payload).to_bytes(4, 'big' if big else 'little') + payload + b'\0' * (len(payload) & 1)
    return magic + len(body).to_bytes(4, 'big' if big else 'little') + body

def riff(parts):
    return container(b'RIFF', b'WAVE', parts, False)

def form(parts):
    return container(b'FORM', b'AIFF', parts, True)

mono = dict(chunks(open(f'{scratch}/mono.wav', 'rb').read(), False))
fmt, frames = mono[b'fmt '], mono[b'data']
frame_count = len(frames) // 2

# Sampler: unity note 60, one forward loop over the second half.
smpl = struct.pack('<9I', 0, 0, 125000, 60, 0, 0, 0, 1, 0)
smpl += struct.pack('<6I', 0, 0, frame_count // 2, frame_count - 1, 0, 0)
inst = struct.pack('<7b', 60, 0, 0, 0, 127, 1, 127)
open('wav-sampler.wav', 'wb').write(riff([(b'fmt ', fmt), (b'smpl', smpl), (b'inst', inst), (b'data', frames)]))

# Two cue points named in an associated data list, after the frames as editors append them.
cue = struct.pack('<I', 2)
for ident, offset in ((1, 0), (2, frame_count // 2)):
    cue += struct.pack('<II4sIII', ident, offset, b'data', 0, 0, offset)
adtl = b'adtl'
for ident, text in ((1, b'Intro\0'), (2, b'Chorus\0')):
    body = struct.pack('<I', ident) + text
    adtl += b'labl' + struct.pack('<I', len(body)) + body + b'\0' * (len(body) & 1)
open('wav-cue-labels.wav', 'wb').write(riff([(b'fmt ', fmt), (b'data', frames), (b'cue ', cue), (b'LIST', adtl)]))

# Ogg Vorbis inside a RIFF WAV: format tag 0x674f, the data chunk holding a whole Ogg stream.
ogg = open('vorbis.ogg', 'rb').read()
vorbis_fmt = struct.pack('<HHIIHHH', 0x674f, 1, 8000, 4000, 1, 16, 0)
open('wav-vorbis.wav', 'wb').write(riff([(b'fmt ', vorbis_fmt), (b'data', ogg)]))

# Apple Loops: basc (version 1, beats, root note, scale, time signature, loop type, padding to
# 84 bytes) and cate (4 bytes, then 50-byte tags; a genre takes 118).
stereo = dict(chunks(open(f'{scratch}/stereo.aiff', 'rb').read(), True))
basc = struct.pack('>IIHHHHH', 1, 4, 60, 2, 4, 4, 1).ljust(84, b'\0')
cate = struct.pack('>I', 3) + b'Rock/Blues'.ljust(118, b'\0') + b'Acoustic'.ljust(50, b'\0') + b'Cheerful'.ljust(50, b'\0')
comm, ssnd = stereo[b'COMM'], stereo[b'SSND']
open('aiff-apple-loops.aiff', 'wb').write(form([(b'COMM', comm), (b'basc', basc), (b'cate', cate), (b'SSND', ssnd)]))
# After the frames, with a stray byte counted into cate after its last tag, as some writers leave.
open('aiff-apple-loops-after.aiff', 'wb').write(form([(b'COMM', comm), (b'SSND', ssnd), (b'basc', basc), (b'cate', cate + b'\0')]))
# Loops libraries hold many such files, tagged a little differently each: a few, each with a
# short loop, with one to four tags.
short = ssnd[:8 + 4 * 16]
short_comm = comm[:2] + (16).to_bytes(4, 'big') + comm[6:]
tags = [b'Electronic/Dance'.ljust(118, b'\0'), b'Drums'.ljust(50, b'\0'), b'Dry'.ljust(50, b'\0'), b'Grooving'.ljust(50, b'\0')]
for count in range(1, 5):
    tagged = struct.pack('>I', count) + b''.join(tags[:count]) + b'\0'
    open(f'aiff-apple-loops-{count}-tags.aiff', 'wb').write(form([(b'COMM', short_comm), (b'SSND', short), (b'cate', tagged)]))

# Two frames of 1440 channels at 32 bits: as wide as the framework's WAV reader converts at once,
# so that a mutation of its header reaches frames wider than that.
wide = struct.pack('<HHIIHH', 1, 1440, 8000, 8000 * 5760, 5760, 32)
open('wav-1440-channels.wav', 'wb').write(riff([(b'fmt ', wide), (b'data', (bytes(range(256)) * 45)[:2 * 5760])]))

# An RF64 whose recording stopped before the data's size was written: ds64 still holds the
# placeholders (all ones) that a streaming writer starts with for the data and its frames.
rf64 = bytearray(open(f'{scratch}/short-rf64.wav', 'rb').read())
assert rf64[12:16] == b'ds64'
rf64[28:44] = b'\xff' * 16
open('../may-refuse/wav-rf64-placeholder-sizes.wav', 'wb').write(rf64)
PY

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

# Damaged packets that decoding passes over, as FFmpeg's tool does: an MP3 frame whose big_values
# (the pairs of Huffman-coded lines) exceed the 288 a granule holds, and bytes flipped inside a
# Windows Media data packet's audio, so that its frame fails to decode.
tone 44100 0.3 1 -c:a libmp3lame -b:a 32k "$scratch/damaged.mp3"
tone 22050 1 1 -c:a wmav2 -b:a 32k -packet_size 1000 "$scratch/damaged.wma"
python3 - "$scratch" <<'PY'
import sys
scratch = sys.argv[1]

data = bytearray(open(f'{scratch}/damaged.mp3', 'rb').read())
pos = 0
if data[:3] == b'ID3':
    pos = 10 + (data[6] << 21 | data[7] << 14 | data[8] << 7 | data[9])
for _ in range(4):  # past the Info frame and into the audio
    header = int.from_bytes(data[pos:pos + 4], 'big')
    assert header >> 21 == 0x7ff and (header >> 17) & 0xf == 0xd  # MPEG-1 Layer III
    rate = (44100, 48000, 32000)[(header >> 10) & 3]
    bit_rate = (0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320)[(header >> 12) & 0xf] * 1000
    pos += 144 * bit_rate // rate + ((header >> 9) & 1)
header = int.from_bytes(data[pos:pos + 4], 'big')
assert (header >> 6) & 3 == 3 and header & 0x10000  # mono, no CRC
# Mono side information: main_data_begin (9 bits), private bits (5), scfsi (4), then the first
# granule's part2_3_length (12) and big_values (9).
side = int.from_bytes(data[pos + 4:pos + 9], 'big')  # its first 40 bits
side = side & ~(0x1ff << (40 - 39)) | 400 << (40 - 39)
data[pos + 4:pos + 9] = side.to_bytes(5, 'big')
open('mp3-big-values-past-288.mp3', 'wb').write(data)

data = bytearray(open(f'{scratch}/damaged.wma', 'rb').read())
properties = data.index(bytes.fromhex('a1dcab8c47a9cf118ee400c00c205365'))
packet_size = int.from_bytes(data[properties + 92:properties + 96], 'little')
packets = data.index(bytes.fromhex('3626b2758e66cf11a6d900aa0062ce6c')) + 50
damaged = packets + packet_size + 48  # the second packet's audio, past its payload headers
for i in range(damaged, damaged + 8):
    data[i] ^= 0xff
open('wma-flipped-packet-bytes.wma', 'wb').write(data)
PY

# A stray 48 kHz frame between 44.1 kHz ones, which decoding leaves out as damage, and two in a
# row, a change of rate that may refuse the file; an MP3 behind two ID3v2 tags, the first of
# version 4 with a footer, which FFmpeg reads past and the product skips; and one behind a tag with
# an extended header and a footer, whose footer FFmpeg skips only while that header fits the tag.
tone 44100 0.3 1 -c:a libmp3lame -b:a 32k "$scratch/stray-host.mp3"
tone 48000 0.1 1 -c:a libmp3lame -b:a 32k -write_xing 0 -af volume=0.5 "$scratch/stray-48k.mp3"
python3 - "$scratch" <<'PY'
import sys
scratch = sys.argv[1]

def frames(data):
    """The ID3v2 tag's end, and each MPEG-1 Layer III frame after it as (offset, size)."""
    pos = 10 + (data[6] << 21 | data[7] << 14 | data[8] << 7 | data[9]) if data[:3] == b'ID3' else 0
    start, out = pos, []
    while pos + 4 <= len(data):
        header = int.from_bytes(data[pos:pos + 4], 'big')
        assert header >> 21 == 0x7ff and (header >> 17) & 0xf == 0xd  # MPEG-1 Layer III
        rate = (44100, 48000, 32000)[(header >> 10) & 3]
        bit_rate = (0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320)[(header >> 12) & 0xf] * 1000
        size = 144 * bit_rate // rate + ((header >> 9) & 1)
        out.append((pos, size))
        pos += size
    return start, out

host = open(f'{scratch}/stray-host.mp3', 'rb').read()
other = open(f'{scratch}/stray-48k.mp3', 'rb').read()
_, host_frames = frames(host)
_, other_frames = frames(other)
at = host_frames[7][0]
offset, size = other_frames[2]
stray = other[offset:offset + size]
open('mp3-stray-48k-frame.mp3', 'wb').write(host[:at] + stray + host[at:])
open('../may-refuse/mp3-48k-frames-in-a-row.mp3', 'wb').write(host[:at] + stray * 2 + host[at:])

def synchsafe(n):
    return bytes([(n >> 21) & 0x7f, (n >> 14) & 0x7f, (n >> 7) & 0x7f, n & 0x7f])

def tag(version, flags, frames_of_tag, footer=False):
    body = b''.join(fid + (synchsafe(len(v)) if version == 4 else len(v).to_bytes(4, 'big')) + b'\0\0' + v
                    for fid, v in frames_of_tag)
    if flags & 0x40:  # version 4's extended header: its size, one flag byte, no flags
        body = synchsafe(6) + b'\1\0' + body
    header = bytes([version, 0, flags]) + synchsafe(len(body))
    return b'ID3' + header + body + (b'3DI' + header if footer else b'')

start, _ = frames(host)
tags = tag(4, 0x10, [(b'TIT2', b'\3Seed'), (b'TPE1', b'\3Quorvel')], footer=True) + tag(3, 0, [(b'TALB', b'\0Seeds')])
open('mp3-id3-tags-footer-then-v3.mp3', 'wb').write(tags + host[start:])
extended = tag(4, 0x50, [(b'TIT2', b'\3Seed')], footer=True)
open('mp3-id3-v4-extended-header-and-footer.mp3', 'wb').write(extended + host[start:])
PY

# MPEG-2.5 at 8 kbit/s, 13 frames of 48 bytes behind an Info frame, then an APEv2 tag with a
# picture of noise (as a PNG's deflated data) 24 times the audio's size: MPEG audio by its run of
# frames, whatever the tag weighs. Within the 16 KB of CI's inputs.
tone 12000 0.55 1 -c:a libmp3lame -b:a 8k "$scratch/short.mp3"
python3 - "$scratch" <<'PY'
import random, struct, sys
audio = open(f'{sys.argv[1]}/short.mp3', 'rb').read()
value = b'cover.png\0' + random.Random(12).randbytes(14800)
item = struct.pack('<II', len(value), 2) + b'Cover Art (Front)\0' + value
def header_or_footer(flags):
    return b'APETAGEX' + struct.pack('<IIII', 2000, len(item) + 32, 1, flags) + bytes(8)
open('mp3-short-then-ape-picture.mp3', 'wb').write(audio + header_or_footer(0xa0000000) + item + header_or_footer(0x80000000))
PY

# AAC in MP4 whose comment holds two MPEG-1 Layer I frames: a false sync that the mp3 demuxer
# decodes when the file goes by an .mp3 name (the fuzz target names it so by its first bytes). Its
# frames cover a sliver of its bytes, and the product refuses it as no MPEG audio.
python3 - "$scratch" <<'PY'
import sys
frames = (b'\xff\xff\x18\xc0' + b'\x11' * 44) * 2
open(f'{sys.argv[1]}/false-sync.txt', 'wb').write(b';FFMETADATA1\ncomment=' + frames + b'\n')
PY
ffmpeg -hide_banner -loglevel error -y -f lavfi -i "anoisesrc=seed=9:sample_rate=22050:duration=1:amplitude=0.3:color=pink" \
    -i "$scratch/false-sync.txt" -map_metadata 1 -c:a aac -b:a 48k -f ipod ../may-refuse/aac-in-mp4-false-mp3-sync.m4a

# Files that writers leave a little off the letter, which load all the same: a FLAC stream with
# an ID3v1 tag after its last frame; a WAV whose RIFF size a streaming writer left at 0; AIFF-C of
# big-endian 24- and 32-bit integers (in24, in32); an AIFF whose COMM frame count a streaming
# writer left at all ones.
tone 8000 0.01 2 -c:a pcm_s24be -af volume=0.8:precision=float "$scratch/24bit.aiff"
tone 8000 0.01 2 -c:a pcm_s32be -af volume=0.8:precision=float "$scratch/32bit.aiff"
python3 - "$scratch" <<'PY'
import sys
scratch = sys.argv[1]

tag = b'TAG' + b'Seed'.ljust(30, b'\0') + b'Quorvel'.ljust(30, b'\0') + b'Seeds'.ljust(30, b'\0') + b'2024' \
    + b'A seed'.ljust(30, b'\0') + bytes([255])
open('flac-id3v1-tag.flac', 'wb').write(open('flac-16bit.flac', 'rb').read() + tag)

wav = bytearray(open(f'{scratch}/mono.wav', 'rb').read())
wav[4:8] = bytes(4)
open('wav-riff-size-0.wav', 'wb').write(wav)

def chunks(data):
    pos, out = 12, {}
    while pos + 8 <= len(data):
        size = int.from_bytes(data[pos + 4:pos + 8], 'big')
        out[data[pos:pos + 4]] = data[pos + 8:pos + 8 + size]
        pos += 8 + size + (size & 1)
    return out

def form(kind, parts):
    body = kind
    for cid, payload in parts:
        body += cid + len(payload).to_bytes(4, 'big') + payload + b'\0' * (len(payload) & 1)
    return b'FORM' + len(body).to_bytes(4, 'big') + body

for bits, kind, name in ((24, b'in24', b'24-bit integer'), (32, b'in32', b'32-bit integer')):
    plain = chunks(open(f'{scratch}/{bits}bit.aiff', 'rb').read())
    assert int.from_bytes(plain[b'COMM'][6:8], 'big') == bits
    pstring = bytes([len(name)]) + name
    comm = plain[b'COMM'][:18] + kind + pstring + b'\0' * (len(pstring) & 1)
    fver = (0xa2805140).to_bytes(4, 'big')
    open(f'aifc-{kind.decode()}.aiff', 'wb').write(form(b'AIFC', [(b'FVER', fver), (b'COMM', comm), (b'SSND', plain[b'SSND'])]))

aiff = bytearray(open(f'{scratch}/stereo.aiff', 'rb').read())
comm = aiff.index(b'COMM')
aiff[comm + 10:comm + 14] = b'\xff' * 4
open('aiff-comm-frames-all-ones.aiff', 'wb').write(aiff)
PY
