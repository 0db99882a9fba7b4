#!/usr/bin/env bash
# Installs the packages, builds everything (also with clang and the sanitizers) and runs every test.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
bash "$top/scripts/install-deps.sh"
build="${KST_BUILD_DIR:-$top/build}"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)"

# --- clang build: the fuzz targets with the sanitizers, as fuzz/run-fuzz.sh builds them, each run
# over its seeds once; then the program itself in that build, so clang's warnings (errors here, as
# in every build) cover all of the program's code. ---
fuzz_build="${KST_FUZZ_BUILD_DIR:-$build-fuzz}"
KST_FUZZ_BUILD_DIR="$fuzz_build" KST_FUZZ_BUILD_JOBS="$(nproc)" sh "$top/fuzz/run-fuzz.sh" 0 all
cmake --build "$fuzz_build" --target kestrane -j "$(nproc)"
# --- end of the clang build ---

export QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1
# A test that starts the browser engine counts as two (tests/CMakeLists.txt): half as many engines
# as cores run at once, and never fewer than two (an engine test waits far more than it computes:
# the whole suite keeps about one core busy).
jobs=$(nproc)
[ "$jobs" -ge 4 ] || jobs=4
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600
