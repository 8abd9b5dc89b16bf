#!/usr/bin/env bash
# Removes what `cmake --install` put down, as its build folder's install_manifest.txt lists it:
# every file, then the VST3 bundle's own folders. Folders shared with other software (bin,
# share/applications, the icon theme's, lib/vst3, ~/.vst3) stay. Honours DESTDIR as the install did.
# Usage: scripts/uninstall.sh [BUILD_FOLDER]   (default: build/release)
set -euo pipefail
manifest="${1:-build/release}/install_manifest.txt"
[ -f "$manifest" ] || { echo "no $manifest: nothing was installed from that build" >&2; exit 1; }

while IFS= read -r file || [ -n "$file" ]; do  # the manifest ends without a newline
    file="${DESTDIR:-}$file"
    rm -f -- "$file"
    dir=$(dirname "$file")
    while [[ "$dir" == */Quorvel.vst3 || "$dir" == */Quorvel.vst3/* ]] && rmdir -- "$dir" 2>/dev/null; do
        dir=$(dirname "$dir")
    done
done < "$manifest"
