#!/usr/bin/env bash
# Renders the application's scalable icon at the fixed sizes of the hicolor icon theme, beside it:
# packaging/icons/hicolor/NxN/apps/com.brelt.Quorvel.png. The PNGs are committed, so that building
# and packaging need no SVG renderer; CI renders them again and fails where they differ.
# Usage: scripts/make-icons.sh [OUTPUT_FOLDER]   (default: packaging/icons/hicolor)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
svg="$root/packaging/icons/hicolor/scalable/apps/com.brelt.Quorvel.svg"
out=${1:-$root/packaging/icons/hicolor}

for size in 16 22 24 32 48 64 128 256 512; do
    mkdir -p "$out/${size}x${size}/apps"
    rsvg-convert --width "$size" --height "$size" "$svg" -o "$out/${size}x${size}/apps/com.brelt.Quorvel.png"
done
