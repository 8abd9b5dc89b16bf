#!/usr/bin/env bash
# Builds and runs every test: the Release build, its install and Debian package, then the engine
# and processor tests again under AddressSanitizer + UndefinedBehaviorSanitizer, the processor
# tests under ThreadSanitizer, and a fixed run of the file decoder's fuzz target.
set -euo pipefail
source "$(dirname "$0")/build-env.sh"

jobs=$(nproc)
export JUCE_FONT_PATH=/usr/share/fonts/truetype/dejavu

# QUORVEL_WARNINGS_AS_ERRORS=ON (as CI sets it) makes a warning in our own code fail every build.
warnings_as_errors=${QUORVEL_WARNINGS_AS_ERRORS:-OFF}
configure () {
    cmake -S . -B "$1" "${generator[@]}" -DCMAKE_BUILD_TYPE="$2" \
        -DQUORVEL_WARNINGS_AS_ERRORS="$warnings_as_errors" "${@:3}" >/dev/null
}

echo "== Release build and tests"
# The window tests are part of this stage: configuring fails where their tools are missing.
configure build/release Release -DQUORVEL_REQUIRE_WINDOW_TESTS=ON
cmake --build build/release --parallel "$jobs"
(cd build/release && ctest --no-tests=error --output-on-failure --parallel "$jobs" --timeout 900)

echo "== Install and Debian package"
bash tests/install/run.sh build/release build/release/tests/host/quorvel-host-test_artefacts/Release/quorvel-host-test

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
configure build/asan RelWithDebInfo -DQUORVEL_SANITIZE=address,undefined
cmake --build build/asan --parallel "$jobs" --target quorvel-engine-tests quorvel-decoding-tests quorvel-processor-tests
(cd build/asan && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$PWD/../../fuzz/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --no-tests=error --output-on-failure --parallel "$jobs" --timeout 1800 -L 'engine|decoding|processor')

echo "== ThreadSanitizer"
configure build/tsan RelWithDebInfo -DQUORVEL_SANITIZE=thread
cmake --build build/tsan --parallel "$jobs" --target quorvel-processor-tests
(cd build/tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/../../tests/tsan.supp" \
    ctest --no-tests=error --output-on-failure --parallel "$jobs" --timeout 1800 -L processor)

echo "== Fuzzing the file decoder"
bash scripts/fuzz.sh
