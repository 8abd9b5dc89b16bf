#!/usr/bin/env bash
# Installs what the project needs, builds Release and runs the program on a generated example.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
export CCACHE_BASEDIR="$PWD" CCACHE_SLOPPINESS=time_macros
cmake -S . -B build/release "${generator[@]}" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --parallel "$(nproc)"

build/release/bench/quorvel-bench measure --synthetic 30 44100 2
