#!/usr/bin/env bash
# The fuzz step of the test command, with one verdict per commit: builds the
# "fuzz" preset (clang, libFuzzer, ASan and UBSan) and runs each target in
# turn, in one process, from the committed corpus (which libFuzzer first
# replays whole) for a fixed number of runs from a fixed seed. What a run
# depends on is held still: it starts from the committed corpus alone (new
# inputs go to a folder that is emptied first), its scratch files have the
# same names every time, the corpus is not read again by the clock, address
# randomisation is off (some scans take another road at another alignment)
# and comparison operands, which hold addresses, do not steer the mutations.
# Memory is bounded per allocation, not by the thread that samples the
# process's size: that thread wakes by the clock, and what it does then moves
# later allocations. Leaks are found once,
# at the end of the run (LeakSanitizer fails it with the leak's stack), not
# after each input, whose count of allocations and frees now and then sets
# off an extra run to look for a leak. So the same commit makes the same
# inputs and gives the same verdict on every run.
#
#   scripts/fuzz-check.sh
#   FUZZ_TARGETS="load" scripts/fuzz-check.sh
#
# Open-ended campaigns, with random seeds on several processes, are
# scripts/fuzz.sh. Logs and crash inputs are in build/fuzz/check/<target>.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
targets=${FUZZ_TARGETS:-load eight_bit operations options text form}
build=$root/build/fuzz
seed=20261224
# From 15 to 30 s of processor time each.
declare -A runs=([load]=60000 [eight_bit]=60000 [operations]=50000 [options]=60000 [text]=40000 [form]=40000)

cmake --preset fuzz -S "$root" >/dev/null
cmake --build --preset fuzz

fixed=(setarch "$(uname -m)" -R)
if ! "${fixed[@]}" true 2>/dev/null; then
    echo "fuzz-check: address randomisation can not be turned off here; runs may differ in what they find" >&2
    fixed=()
fi

failed=0
for target in $targets; do
    work=$build/check/$target
    rm -rf "$work"
    mkdir -p "$work/new" "$work/artifacts"
    begin=$SECONDS
    if (cd "$work" && QEXML3_FUZZ_SCRATCH=scratch exec "${fixed[@]}" "$build/bin/fuzz_$target" \
        -seed=$seed -runs="${runs[$target]}" -use_cmp=0 -detect_leaks=0 -reload=0 \
        -dict="$root/fuzz/xml.dict" -max_len=8192 -timeout=120 -rss_limit_mb=0 -malloc_limit_mb=4096 \
        -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
        "$work/new" "$root/fuzz/corpus/$target" >"$work/log" 2>&1); then
        echo "fuzz_$target: $(ls "$root/fuzz/corpus/$target" | wc -l) corpus inputs and ${runs[$target]} runs from seed $seed in $((SECONDS - begin)) s: $(grep -E '^#[0-9]+[[:space:]]+DONE' "$work/log" | tail -1 | grep -oE 'cov: [0-9]+ ft: [0-9]+')"
    else
        failed=1
        echo "fuzz_$target FOUND A FAILURE (log in $work/log):" >&2
        grep -E 'qexml3 fuzz check failed|ERROR: |SUMMARY|Test unit written' "$work/log" >&2 || tail -20 "$work/log" >&2
    fi
done
exit $failed
