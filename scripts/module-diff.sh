#!/usr/bin/env bash
# Compares two builds of the module by what hosts see: every file of the
# fuzz corpora and up to COUNT XML files of this machine, loaded with each of
# the 64 combinations of read options from the file and as a string, then
# exported and saved (tests/survey/module_diff.cpp), and printed by each
# build's qexml tool. Prints "identical" or the first differences.
#
#   scripts/module-diff.sh OLD-BUILD NEW-BUILD [COUNT]
#
# A build folder is one of a Linux preset (build/linux); the driver is the
# new build's.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
old=$(cd "$1" && pwd) new=$(cd "$2" && pwd) count=${3:-400}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

{ find "$root/fuzz/corpus" -type f | sort
  find /usr/share -name '*.xml' -type f -size -4M 2>/dev/null | LC_ALL=C sort | head -n "$count"; } > "$work/files"
driver=$new/bin/module_diff
for side in old new; do
    build=${!side}
    (cd "$work" && "$driver" "$build/bin/libqexml3.so" "$work/scratch.$side" < "$work/files" > "$work/$side.loads")
    # The tool's print, check and count of every file.
    while read -r file; do
        for command in "print" "print --plain" "check" "check --strict" "count"; do
            printf '%s %s: ' "$command" "$file"
            # shellcheck disable=SC2086
            "$build/bin/qexml" $command "$file" 2>&1 | cksum || true
        done
    done < "$work/files" > "$work/$side.tool" 2>&1
done
echo "$(wc -l < "$work/files") files, $(wc -l < "$work/new.loads") lines of loads, $(wc -l < "$work/new.tool") tool runs"
status=0
for part in loads tool; do
    if ! cmp -s "$work/old.$part" "$work/new.$part"; then
        echo "$part differ:"
        diff "$work/old.$part" "$work/new.$part" | head -20
        status=1
    fi
done
[ $status = 0 ] && echo identical
exit $status
