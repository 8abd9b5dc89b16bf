#!/usr/bin/env python3
"""The standalone application's saved state inside its settings file, written and read as the
framework does: the processor's block ("VC2!", the XML's length, the XML, a zero byte) under the
key filterState, in the framework's own base64 (the byte count, a dot, then six bits a character,
least significant bits first).

    settings.py write SETTINGS_FILE TRACK_PATH   # a state naming TRACK_PATH ('' for none)
    settings.py track SETTINGS_FILE              # prints the track the saved state names
"""
import struct
import sys
import xml.etree.ElementTree as ET
from xml.sax.saxutils import quoteattr

ALPHABET = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def encode(data: bytes) -> str:
    bits = int.from_bytes(data, "little")
    chars = (len(data) * 8 + 5) // 6
    return f"{len(data)}." + "".join(ALPHABET[(bits >> (6 * i)) & 63] for i in range(chars))


def decode(text: str) -> bytes:
    size, _, chars = text.partition(".")
    bits = sum(ALPHABET.index(c) << (6 * i) for i, c in enumerate(chars))
    return (bits & ((1 << (8 * int(size))) - 1)).to_bytes(int(size), "little")


def write(settings_file: str, track: str) -> None:
    xml = f'<QUORVEL version="1" file={quoteattr(track)} reference="" limit="0"/>'.encode()
    block = b"VC2!" + struct.pack("<i", len(xml)) + xml + b"\0"
    with open(settings_file, "w", encoding="utf-8") as out:
        out.write('<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n'
                  f'  <VALUE name="filterState" val="{encode(block)}"/>\n</PROPERTIES>\n')


def saved_track(settings_file: str) -> str:
    value = next(v.get("val") for v in ET.parse(settings_file).getroot() if v.get("name") == "filterState")
    block = decode(value)
    assert block[:4] == b"VC2!", "not the framework's XML block"
    length = struct.unpack("<i", block[4:8])[0]
    return ET.fromstring(block[8:8 + length].decode()).get("file", "")


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2], sys.argv[3])
    else:
        print(saved_track(sys.argv[2]))
