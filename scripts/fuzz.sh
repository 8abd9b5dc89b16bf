#!/usr/bin/env bash
# Builds the file decoder's fuzz target (clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs it over the committed corpus (seeds, files that may be
# refused, regressions). A crash, a leak, a hang (an input that takes longer than the timeout), an
# allocation far beyond the input or a failed check of the outcome (garbage samples, compressed
# audio other than a reference decode gives, among them) fails the run and leaves the input in
# build/fuzz/findings/.
#
#   bash scripts/fuzz.sh                          # as CI runs it: seed 1, 25000 inputs, same verdict every run
#   bash scripts/fuzz.sh -max_total_time=14400 -fork=8   # on demand, e.g. four hours on 8 cores
#
# On demand, further flags go to libFuzzer, further folders are read as seeds too (real files, say),
# and what it learns stays in build/fuzz/corpus for the next run.
set -euo pipefail
source "$(dirname "$0")/build-env.sh"

CC=clang CXX=clang++ cmake -S . -B build/fuzz "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUORVEL_SANITIZE=address,undefined -DQUORVEL_FUZZ=ON -DQUORVEL_BUILD_TESTS=OFF \
    -DQUORVEL_WARNINGS_AS_ERRORS="${QUORVEL_WARNINGS_AS_ERRORS:-OFF}" >/dev/null
cmake --build build/fuzz --parallel "$(nproc)" --target quorvel-decode-fuzzer

# A compressed format may rightly decode to a gigabyte of audio; 20 s for one input is a hang. The
# target itself checks each allocation against what the input holds.
# Paths relative to the checkout, so that nothing the run is handed depends on where the clone lies.
limits=(-timeout=20 -artifact_prefix=build/fuzz/findings/ -print_final_stats=1)
# A leak inside the system's libvorbisfile, which no caller can free: see fuzz/lsan.supp.
export LSAN_OPTIONS="suppressions=fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
mkdir -p build/fuzz/findings
fuzzer=build/fuzz/fuzz/quorvel-decode-fuzzer
corpora=(fuzz/corpus/seeds fuzz/corpus/may-refuse fuzz/corpus/regressions)

# The files under the given folders as libFuzzer's -seed_inputs list, in a fixed order: it sorts
# seeds by size alone, so seeds of equal size would keep the order in which the file system lists
# them, and that order steers everything after.
seed_list () {
    find "$@" -type f | LC_ALL=C sort | paste -sd, -
}

if [ $# -eq 0 ]; then
    # Deterministic: the same build gives the same verdict and statistics every run, in any clone on
    # any file system, alongside other runs. A fresh working corpus, one process, a fixed seed and
    # number of inputs, the seeds in a fixed order, no corpus reloads on the clock, and nothing else
    # that differs between runs to steer it:
    # - no address space randomisation (setarch -R): with it even the seeds' coverage differs;
    # - no compare tracing (-use_cmp=0): compares of heap, mmap and stack addresses fill the tables
    #   that the CMP mutations draw from, and those addresses still differ between runs;
    # - no RSS-watching thread (-rss_limit_mb=0): its start races the fuzzing thread's first
    #   mappings; one allocation over 2 GB still fails (-malloc_limit_mb).
    # Where the system won't turn the randomisation off, exploring can't repeat, so CI replays the
    # corpus and a fixed set of its mutations (fuzz/mutate-corpus.py) instead.
    # - a scratch folder of its own, removed afterwards, so that runs side by side never decode each
    #   other's inputs; its random name is always as long, and without compare tracing a path
    #   steers nothing.
    work=$(mktemp -d)
    scratch=$(mktemp -d -p /dev/shm quorvel-fuzz-ci.XXXXXXXX 2>/dev/null || mktemp -d)
    trap 'rm -rf "$work" "$scratch"' EXIT
    mkdir "$work/corpus"
    log=build/fuzz/last-run.log
    # Inputs up to 16 KB: room for frames wider than the framework's 5760-byte conversion buffer (a
    # 1440-channel seed is one mutation away). 25000 of them take about two minutes on an idle
    # machine, each compressed input that loads decoded twice (the second time by the reference).
    if setarch "$(uname -m)" -R true 2>/dev/null; then
        run=(setarch "$(uname -m)" -R "$fuzzer" "${limits[@]}" -max_len=16384 -seed=1 -reload=0 -use_cmp=0
             -rss_limit_mb=0 -malloc_limit_mb=2048 -runs="${QUORVEL_FUZZ_RUNS:-25000}"
             -seed_inputs="$(seed_list "${corpora[@]}")" "$work/corpus")
    else
        echo "address space randomisation stays on here: replaying the corpus and fixed mutations of it"
        python3 fuzz/mutate-corpus.py "$work/mutations" 300 "${corpora[@]}"
        # Too many paths for one argument: the list goes in a file.
        seed_list "$work/mutations" "${corpora[@]}" >"$work/seeds"
        run=("$fuzzer" "${limits[@]}" -max_len=16384 -seed=1 -rss_limit_mb=0 -malloc_limit_mb=2048 -runs=0
             -seed_inputs=@"$work/seeds" "$work/corpus")
    fi
    # Only the environment the run needs, the same in every clone: an environment of another size
    # moves the stack, and that alone changed which inputs a run kept.
    environment=(LSAN_OPTIONS="$LSAN_OPTIONS" QUORVEL_FUZZ_SCRATCH="$scratch")
    for name in ASAN_OPTIONS UBSAN_OPTIONS; do
        if [ -n "${!name:-}" ]; then environment+=("$name=${!name}"); fi
    done
    if ! env -i "${environment[@]}" "${run[@]}" >"$log" 2>&1; then
        tail -n 80 "$log"
        echo "fuzzing found a fault; the input is in build/fuzz/findings/" >&2
        exit 1
    fi
    grep -E '^(Done|stat::number_of_executed_units|stat::new_units_added|stat::peak_rss_mb)' "$log"
else
    # On demand: inputs up to 64 KB unless the flags say otherwise, compare tracing on, and more
    # than 2 GB in all is a failure.
    # Flags go to libFuzzer; folders given too are read as further seeds. libFuzzer writes what it
    # learns into the first folder it is handed, so that is always build/fuzz/corpus.
    flags=() extra=()
    for arg in "$@"; do
        if [[ $arg == -* ]]; then flags+=("$arg"); else extra+=("$arg"); fi
    done
    # With -fork, a committed input that fails while the corpus loads only leaves a file behind and
    # the run goes on: the committed corpus is replayed alone first, where a failure stops the run.
    "$fuzzer" "${limits[@]}" -max_len=65536 -rss_limit_mb=2048 -runs=0 "${corpora[@]}" >build/fuzz/replay.log 2>&1 \
        || { tail -n 40 build/fuzz/replay.log; echo "a committed input fails; see build/fuzz/findings/" >&2; exit 1; }
    mkdir -p build/fuzz/corpus
    "$fuzzer" "${limits[@]}" -max_len=65536 -rss_limit_mb=2048 "${flags[@]}" build/fuzz/corpus "${corpora[@]}" "${extra[@]}"
fi
