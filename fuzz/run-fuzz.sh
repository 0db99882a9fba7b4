#!/bin/sh
# Builds the fuzz targets with clang and the sanitizers in a separate build folder and runs one
# target for the given number of seconds, seeded with its fixtures.
#
#   fuzz/run-fuzz.sh <seconds> [target]
#
# Targets: packarchive (the default; seeded with the pack-archive test fixtures), project (project
# files; seeded from fuzz/seeds/project, which fuzz/make-project-seeds.py writes), resultdoc
# (result documents and the page-message text formats; seeded from fuzz/seeds/resultdoc),
# report (capture PNG scaling and the cleaning of page cells; seeded from fuzz/seeds/report) and
# pngscaled (capture PNG bytes decoded straight to a thumbnail; seeded from fuzz/seeds/pngscaled,
# which fuzz/make-png-seeds.py writes).
#
# KST_FUZZ_BUILD_DIR chooses the build folder (default: /tmp/kst-build-fuzz). Crashes are
# kept in <build folder>/fuzz-artifacts/. The exit status is libFuzzer's (0: nothing found).
set -eu

seconds=${1:?usage: run-fuzz.sh <seconds> [target]}
target=${2:-packarchive}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KST_FUZZ_BUILD_DIR:-/tmp/kst-build-fuzz}
jobs=${KST_FUZZ_BUILD_JOBS:-2}

case "$target" in
packarchive)
    seed_dir="$root/tests/foundation/data"
    seed_glob='pack_*.kst'
    max_len=16384
    dict=
    ;;
project)
    seed_dir="$root/fuzz/seeds/project"
    seed_glob='*.kst'
    max_len=16384
    dict=
    ;;
resultdoc)
    seed_dir="$root/fuzz/seeds/resultdoc"
    seed_glob='*'
    max_len=65536
    dict="$root/fuzz/resultdoc.dict"
    ;;
report)
    seed_dir="$root/fuzz/seeds/report"
    seed_glob='*'
    max_len=65536
    dict=
    ;;
pngscaled)
    seed_dir="$root/fuzz/seeds/pngscaled"
    seed_glob='*.png'
    max_len=65536
    dict=
    ;;
*)
    echo "run-fuzz.sh: unknown target '$target' (packarchive, project, resultdoc, report, pngscaled)" >&2
    exit 2
    ;;
esac

sanitize="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=all -fno-omit-frame-pointer"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKST_BUILD_FUZZ=ON -DKST_BUILD_TESTS=OFF -DKST_BUILD_BENCH=OFF \
    -DCMAKE_C_FLAGS="$sanitize" -DCMAKE_CXX_FLAGS="$sanitize" >/dev/null
cmake --build "$build" --target "fuzz_$target" -j "$jobs"

corpus="$build/corpus-$target"
artifacts="$build/fuzz-artifacts"
mkdir -p "$corpus" "$artifacts"
# shellcheck disable=SC2086 # the seed pattern is meant to expand
(cd "$seed_dir" && cp $seed_glob "$corpus"/)

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
if [ -n "$dict" ]; then
    set -- -dict="$dict"
else
    set --
fi
exec "$build/fuzz/fuzz_$target" "$corpus" "$@" \
    -max_total_time="$seconds" -max_len="$max_len" -timeout=20 \
    -artifact_prefix="$artifacts/" -print_final_stats=1
