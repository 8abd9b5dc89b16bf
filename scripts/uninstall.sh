#!/usr/bin/env bash
# Removes what `cmake --install` put down under PREFIX: the command, the menu entry, the AppStream
# metadata, the icons, and the VST3 bundle from PREFIX/lib/vst3 or from the folder given (the
# QUORVEL_VST3_DIR of the install). Folders shared with other software stay. It reads no install
# manifest, since every later install or package of the build folder rewrites that. Honours
# DESTDIR as the install did. The package's files under /usr are apt's to remove.
# Usage: scripts/uninstall.sh PREFIX [VST3_FOLDER]
set -euo pipefail
prefix=${1:?usage: uninstall.sh PREFIX [VST3_FOLDER]}
vst3=${2:-$prefix/lib/vst3}
if [ -z "${DESTDIR:-}" ] && [ "$(realpath -m "$prefix")" = /usr ]; then
    echo "the Debian package installs under /usr: remove it with apt purge quorvel" >&2
    exit 1
fi

id=com.brelt.Quorvel
root="${DESTDIR:-}$prefix"
rm -f -- "$root/bin/quorvel" "$root/share/applications/$id.desktop" "$root/share/metainfo/$id.metainfo.xml" \
    "$root/share/icons/hicolor/scalable/apps/$id.svg" "$root"/share/icons/hicolor/*/apps/"$id.png"
rm -rf -- "${DESTDIR:-}$vst3/Quorvel.vst3"
