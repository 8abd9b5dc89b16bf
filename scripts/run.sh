#!/usr/bin/env bash
# Installs what the project needs, builds Release and runs the program on a generated example.
set -euo pipefail
source "$(dirname "$0")/build-env.sh"
cmake -S . -B build/release "${generator[@]}" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --parallel "$(nproc)"

# The example mix, generated once.
example="$PWD/build/example/Example Mix.wav"
[ -f "$example" ] || bash scripts/make-example.sh "$example"

echo "VST3 plug-in: $PWD/build/release/Quorvel_artefacts/Release/VST3/Quorvel.vst3"
echo "  install the application and the plug-in with: cmake --install build/release (see README.md)"

# The real window on the example; without a display there is no window, so measure it instead.
if [ -n "${DISPLAY:-}" ]; then
    exec build/release/Quorvel_artefacts/Release/Standalone/Quorvel "$example"
fi
echo "No display found: measuring the example instead of opening the window."
build/release/bench/quorvel-bench measure "$example"
