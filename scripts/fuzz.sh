#!/usr/bin/env bash
# Builds the file decoder's fuzz target (clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs it over the committed corpus. A crash, a hang (an input
# that takes longer than the timeout), an allocation far beyond the input or a failed check of the
# outcome fails the run and leaves the input in build/fuzz/findings/.
#
#   bash scripts/fuzz.sh                          # as CI runs it: a fixed seed, a fixed number of inputs
#   bash scripts/fuzz.sh -max_total_time=14400 -fork=8   # on demand, e.g. four hours on 8 cores
#
# On demand, further flags go to libFuzzer, and what it learns stays in build/fuzz/corpus for the
# next run.
set -euo pipefail
source "$(dirname "$0")/build-env.sh"

CC=clang CXX=clang++ cmake -S . -B build/fuzz "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUORVEL_SANITIZE=address,undefined -DQUORVEL_FUZZ=ON -DQUORVEL_BUILD_TESTS=OFF \
    -DQUORVEL_WARNINGS_AS_ERRORS="${QUORVEL_WARNINGS_AS_ERRORS:-OFF}" >/dev/null
cmake --build build/fuzz --parallel "$(nproc)" --target quorvel-decode-fuzzer

# Inputs up to 16 KB: room for frames wider than the framework's 5760-byte conversion buffer (a
# 1440-channel seed is one mutation away), and for a compressed format that may still rightly decode
# to a gigabyte of audio; 20 s for one is a hang. The target itself checks each allocation against
# what the input holds.
limits=(-max_len=16384 -timeout=20 -rss_limit_mb=2048
        -artifact_prefix="$PWD/build/fuzz/findings/" -print_final_stats=1)
mkdir -p build/fuzz/findings
fuzzer=build/fuzz/fuzz/quorvel-decode-fuzzer
corpora=(fuzz/corpus/seeds fuzz/corpus/may-refuse fuzz/corpus/regressions)

if [ $# -eq 0 ]; then
    # Deterministic: a fresh working corpus, one process, a fixed seed and number of inputs, and
    # nothing that differs between runs to steer it: a fixed scratch folder, no corpus reloads on
    # the clock, and heap addresses (which compares feed back into the mutations) without address
    # space randomisation where the system lets us turn it off.
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    log=build/fuzz/last-run.log
    fixed_addresses=()
    setarch "$(uname -m)" -R true 2>/dev/null && fixed_addresses=(setarch "$(uname -m)" -R)
    if ! QUORVEL_FUZZ_WORKER=ci "${fixed_addresses[@]}" "$fuzzer" "${limits[@]}" -seed=1 -reload=0 \
            -runs="${QUORVEL_FUZZ_RUNS:-60000}" "$work" "${corpora[@]}" >"$log" 2>&1; then
        tail -n 80 "$log"
        echo "fuzzing found a fault; the input is in build/fuzz/findings/" >&2
        exit 1
    fi
    grep -E '^(Done|stat::number_of_executed_units|stat::new_units_added|stat::peak_rss_mb)' "$log"
else
    mkdir -p build/fuzz/corpus
    "$fuzzer" "${limits[@]}" "$@" build/fuzz/corpus "${corpora[@]}"
fi
