#!/bin/sh
# Builds the fuzz targets with clang and the sanitizers in a separate build folder and runs one
# target (or all of them, one after another) for the given number of seconds each, seeded with
# its fixtures.
#
#   fuzz/run-fuzz.sh <seconds> [target|all]
#
# Targets: packarchive (the default; seeded with the pack-archive test fixtures), project (project
# files; seeded from fuzz/seeds/project, which fuzz/make-project-seeds.py writes), resultdoc
# (result documents and the page-message text formats; seeded from fuzz/seeds/resultdoc),
# report (capture PNG scaling and the cleaning of page cells; seeded from fuzz/seeds/report) and
# pngscaled (capture PNG bytes decoded straight to a thumbnail; seeded from fuzz/seeds/pngscaled,
# which fuzz/make-png-seeds.py writes).
#
# With 0 seconds nothing is fuzzed: each target runs every seed once, so `run-fuzz.sh 0 all`
# checks in a few minutes that every target builds and passes its seeds under the sanitizers.
#
# KST_FUZZ_BUILD_DIR chooses the build folder (default: /tmp/kst-build-fuzz) and
# KST_FUZZ_BUILD_JOBS the build's parallel jobs (default: 2). Crashes are kept in
# <build folder>/fuzz-artifacts/. The exit status is libFuzzer's (0: nothing found; with all,
# the first target's that found something).
set -eu

usage="usage: run-fuzz.sh <seconds> [packarchive|project|resultdoc|report|pngscaled|all]"
seconds=${1:?$usage}
target=${2:-packarchive}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KST_FUZZ_BUILD_DIR:-/tmp/kst-build-fuzz}
jobs=${KST_FUZZ_BUILD_JOBS:-2}
all_targets="packarchive project resultdoc report pngscaled"

case "$seconds" in
'' | *[!0-9]*)
    echo "run-fuzz.sh: <seconds> is a whole number, not '$seconds'" >&2
    echo "$usage" >&2
    exit 2
    ;;
esac

# Sets the seed folder, the seed name pattern, the longest input and the dictionary of a target.
target_settings() {
    case "$1" in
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
        echo "run-fuzz.sh: unknown target '$1' ($all_targets, all)" >&2
        exit 2
        ;;
    esac
}

if [ "$target" = all ]; then
    targets=$all_targets
else
    target_settings "$target"
    targets=$target
fi

sanitize="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=all -fno-omit-frame-pointer"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKST_BUILD_FUZZ=ON -DKST_BUILD_TESTS=OFF -DKST_BUILD_BENCH=OFF \
    -DCMAKE_C_FLAGS="$sanitize" -DCMAKE_CXX_FLAGS="$sanitize" >/dev/null
build_targets=
for t in $targets; do
    build_targets="$build_targets fuzz_$t"
done
# shellcheck disable=SC2086 # one word per target
cmake --build "$build" --target $build_targets -j "$jobs"

artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# Runs one target; its status is libFuzzer's.
run_target() {
    target_settings "$1"
    fuzzer="$build/fuzz/fuzz_$1"
    if [ "$seconds" -eq 0 ]; then
        echo "run-fuzz.sh: $1: every seed once"
        # shellcheck disable=SC2086 # the seed pattern is meant to expand
        (cd "$seed_dir" && "$fuzzer" -max_len="$max_len" -timeout=20 \
            -artifact_prefix="$artifacts/" $seed_glob)
        return
    fi
    corpus="$build/corpus-$1"
    # shellcheck disable=SC2086 # the seed pattern is meant to expand
    mkdir -p "$corpus" && (cd "$seed_dir" && cp $seed_glob "$corpus"/) || return 2
    if [ -n "$dict" ]; then
        set -- -dict="$dict"
    else
        set --
    fi
    "$fuzzer" "$corpus" "$@" \
        -max_total_time="$seconds" -max_len="$max_len" -timeout=20 \
        -artifact_prefix="$artifacts/" -print_final_stats=1
}

status=0
for t in $targets; do
    if run_target "$t"; then
        :
    else
        rc=$?
        [ "$status" -ne 0 ] || status=$rc
        echo "run-fuzz.sh: $t ended with status $rc" >&2
    fi
done
exit "$status"
