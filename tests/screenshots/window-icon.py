#!/usr/bin/env python3
"""Checks that an X window's _NET_WM_ICON is the application's icon PNG.

Usage: window-icon.py WINDOW_ID ICON.png
The framework keeps the picture premultiplied and hands the window manager unpremultiplied
colours, so only opaque pixels must match exactly; alpha may differ by one step.
"""
import subprocess
import sys

window, png = sys.argv[1], sys.argv[2]
prop = subprocess.run(["xprop", "-len", "1000000", "-id", window, "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON"],
                      check=True, capture_output=True, text=True).stdout
if "=" not in prop:
    sys.exit(f"the window has no icon: {prop.strip()}")
values = [int(v) for v in prop.split("=", 1)[1].split(",")]
width, height, argb = values[0], values[1], values[2:]

size = subprocess.run(["identify", "-format", "%w %h", png], check=True, capture_output=True, text=True).stdout.split()
rgba = subprocess.run(["convert", png, "-depth", "8", "rgba:-"], check=True, capture_output=True).stdout
if [width, height] != [int(size[0]), int(size[1])] or len(argb) != width * height:
    sys.exit(f"the window's icon is {width}x{height}, the PNG {size[0]}x{size[1]}")

mismatches = 0
for i, pixel in enumerate(argb):
    r, g, b, a = rgba[4 * i:4 * i + 4]
    shown = ((pixel >> 16) & 255, (pixel >> 8) & 255, pixel & 255, pixel >> 24)
    if abs(shown[3] - a) > 1 or (a == 255 and shown[:3] != (r, g, b)):
        mismatches += 1
if mismatches:
    sys.exit(f"{mismatches} of the window icon's {width * height} pixels differ from {png}")
print(f"window icon: {width}x{height}, the same pixels as {png}")
