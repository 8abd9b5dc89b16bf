#!/usr/bin/env bash
# The deliverables as a user installs them from a Release build, checked without touching the
# machine: the committed icon PNGs are the script's rendering of the SVG; `cmake --install --strip`
# into a staging folder (DESTDIR) puts down exactly the expected files, whose desktop entry and
# AppStream metadata validate; the installed application, started as the desktop entry's Exec
# starts it on a file, runs without a display until it is ended; the VST3 host test finds and
# loads the installed bundle; scripts/uninstall.sh removes every file; and the Debian package holds
# the very files of a stripped install under /usr and nothing outside it, and depends on the
# package of every library its binaries link or open.
# Usage: tests/install/run.sh BUILD_FOLDER HOST_TEST
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(realpath "${1:?usage: run.sh BUILD_FOLDER HOST_TEST}")
host_test=$(realpath "${2:?usage: run.sh BUILD_FOLDER HOST_TEST}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
id=com.brelt.Quorvel

# expected_files PREFIX: every file an install under PREFIX puts down, sorted.
expected_files () {
    {
        echo "$1/bin/quorvel"
        echo "$1/lib/vst3/Quorvel.vst3/Contents/x86_64-linux/Quorvel.so"
        echo "$1/share/applications/$id.desktop"
        echo "$1/share/metainfo/$id.metainfo.xml"
        echo "$1/share/icons/hicolor/scalable/apps/$id.svg"
        for size in 16 22 24 32 48 64 128 256 512; do
            echo "$1/share/icons/hicolor/${size}x${size}/apps/$id.png"
        done
    } | sort
}
files_under () { (cd "$1" && find . -type f -o -type l) | sed 's/^\.//' | sort; }

echo "-- icons"
bash "$root/scripts/make-icons.sh" "$work/icons"
for rendered in "$work"/icons/*/apps/$id.png; do
    committed="$root/packaging/icons/hicolor/${rendered#"$work/icons/"}"
    differing=$(compare -metric AE "$committed" "$rendered" null: 2>&1 || true)
    [ "$differing" = 0 ] || { echo "$committed: $differing pixels differ from scripts/make-icons.sh's"; exit 1; }
done

echo "-- staging install"
stage="$work/stage"
DESTDIR="$stage" cmake --install "$build" --strip >/dev/null
diff <(expected_files /usr/local) <(files_under "$stage") || { echo "the install put down other files"; exit 1; }
desktop="$stage/usr/local/share/applications/$id.desktop"
desktop-file-validate "$desktop"
grep -qx "Icon=$id" "$desktop"
python3 "$here/mime-types.py" "$desktop"
metainfo="$stage/usr/local/share/metainfo/$id.metainfo.xml"
appstreamcli validate --no-net "$metainfo" >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
grep -q "<release version=\"$version\"" "$metainfo" || { echo "the metainfo has no release $version"; exit 1; }

echo "-- the desktop entry's command on a file, without a display"
# As a file manager starts it: %f becomes the file's absolute path, one argument, spaces and all.
song="$work/My Mix.wav"
bash "$root/scripts/make-example.sh" "$song"
read -r -a command <<< "$(sed -n 's/^Exec=//p' "$desktop")"
[ "${command[0]}" = /usr/local/bin/quorvel ] || { echo "Exec names ${command[0]}"; exit 1; }
command[0]="$stage${command[0]}"
for i in "${!command[@]}"; do [ "${command[$i]}" != %f ] || command[$i]=$song; done
mkdir -p "$work/home"
# Ended with Ctrl+C after a few seconds; --preserve-status hands back the application's own code.
timeout --preserve-status -s INT 4 env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" \
    XDG_CONFIG_HOME="$work/home/.config" "${command[@]}" >"$work/app.log" 2>&1 \
    || { cat "$work/app.log"; echo "the installed application did not run until it was ended"; exit 1; }

echo "-- a VST3 host scanning the installed plug-in folder"
QUORVEL_VST3_SEARCH_PATH="$stage/usr/local/lib/vst3" JUCE_FONT_PATH=/usr/share/fonts/truetype/dejavu \
    "$host_test" --gtest_filter='HostTest.*' >"$work/host.log" 2>&1 || { cat "$work/host.log"; exit 1; }
grep -q 'PASSED  \] [1-9]' "$work/host.log" || { cat "$work/host.log"; echo "no host test ran"; exit 1; }
grep -E 'FOUND|PASSED' "$work/host.log" | sort -u

echo "-- uninstall"
DESTDIR="$stage" bash "$root/scripts/uninstall.sh" /usr/local
left=$( (cd "$stage" && find . -type f -o -type l -o -name '*.vst3') )
[ -z "$left" ] || { echo "left behind: $left"; exit 1; }

echo "-- Debian package"
(cd "$build" && rm -f quorvel_*.deb && cpack -G DEB >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$build"/quorvel_*.deb)
dpkg-deb -x "$deb" "$work/package"
DESTDIR="$work/usr-stage" cmake --install "$build" --prefix /usr --strip >/dev/null
diff <(expected_files /usr) <(files_under "$work/package") || { echo "the package holds other files"; exit 1; }
diff -r "$work/usr-stage" "$work/package" >/dev/null || { echo "the package's files differ from an install under /usr"; exit 1; }
for elf in "$work/package/usr/bin/quorvel" "$work"/package/usr/lib/vst3/Quorvel.vst3/Contents/*/Quorvel.so; do
    if readelf -S "$elf" | grep -q '\.symtab'; then echo "$elf: not stripped"; exit 1; fi
done
outside=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -vE '^\./(usr/.*)?$' || true)
[ -z "$outside" ] || { echo "outside /usr: $outside"; exit 1; }

# Every library the binaries name, linked (NEEDED) or opened at run time (a soname among their
# strings), must be depended on through its package; and nothing else is.
depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//' | sort -u)
needed=$(for elf in "$work/package/usr/bin/quorvel" "$work/package/usr/lib/vst3/Quorvel.vst3/Contents/x86_64-linux/Quorvel.so"; do
    { readelf -d "$elf" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; strings -n 6 "$elf" | grep -E '^lib[A-Za-z0-9_+-]+\.so\.[0-9]+$'; }
done | sort -u)
packages=$(for soname in $needed; do
    dpkg -S "*/x86_64-linux-gnu/$soname" | sed 's/:.*//'
done | sort -u)
diff <(echo "$packages") <(echo "$depends") || { echo "the package's dependencies (right) are not its libraries' packages (left)"; exit 1; }
echo "package: $(basename "$deb"), $(echo "$depends" | wc -l) dependencies, $(files_under "$work/package" | wc -l) files under /usr"
