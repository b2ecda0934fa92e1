#!/usr/bin/env bash
# A fuzz campaign: builds the "fuzz" preset (clang, libFuzzer, ASan and
# UBSan) and runs every target at once for a fixed time from its committed
# corpus and what earlier campaigns found, from random seeds. New inputs go
# to build/fuzz/corpus/<target>, crash inputs to
# build/fuzz/artifacts/<target>; the committed corpus is only read. The
# test command's fuzz step, with one verdict, is scripts/fuzz-check.sh.
#
#   scripts/fuzz.sh                 each target for 60 s
#   scripts/fuzz.sh 1800 3          each target for 1800 s on 3 processes
#   FUZZ_TARGETS="load" scripts/fuzz.sh 600
#
# Exits non-zero when a target finds a crash, a leak, a sanitizer report or
# a broken check. Keep what it found: copy the input into
# fuzz/corpus/<target>/ under a name that says what it broke, and add a test
# beside the code that it broke.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
processes=${2:-1}
targets=${FUZZ_TARGETS:-load eight_bit operations options}
build=$root/build/fuzz

cmake --preset fuzz -S "$root" >/dev/null
cmake --build --preset fuzz

declare -A pids
for target in $targets; do
    mkdir -p "$build/corpus/$target" "$build/artifacts/$target"
    options=(
        -max_total_time="$seconds"
        -dict="$root/fuzz/xml.dict"
        -max_len=8192
        -timeout=20
        -rss_limit_mb=4096
        -close_fd_mask=1 # parse-error messages go to standard output
        -print_final_stats=1
        -artifact_prefix="$build/artifacts/$target/"
    )
    if [ "$processes" -gt 1 ]; then
        options+=(-fork="$processes")
    fi
    echo "fuzz_$target: ${seconds} s on $processes process(es), log in $build/$target.log"
    (cd "$build" && exec "$build/bin/fuzz_$target" "${options[@]}" \
        "$build/corpus/$target" "$root/fuzz/corpus/$target" >"$build/$target.log" 2>&1) &
    pids[$target]=$!
done

failed=0
for target in $targets; do
    if wait "${pids[$target]}"; then
        echo "fuzz_$target: $(grep -E '^#[0-9]+' "$build/$target.log" | tail -1)"
    else
        failed=1
        echo "fuzz_$target FOUND A FAILURE:" >&2
        grep -E 'qexml3 fuzz check failed|ERROR: |SUMMARY|Test unit written' "$build/$target.log" >&2 || tail -20 "$build/$target.log" >&2
    fi
done
exit $failed
