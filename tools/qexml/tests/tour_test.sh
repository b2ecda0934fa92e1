#!/usr/bin/env bash
# The README shows the output of the tour: run the tour and compare, so that
# each step prints what the README says it prints.
#
#   tour_test.sh SOURCE_DIR QEXML WORK_DIR [RUNNER...]
set -u
source_dir=$1
shift
export LC_ALL=C.UTF-8
rm -rf "$2"
actual=$("$source_dir/examples/tour.sh" "$@") || exit 1
expected=$(sed -n '/^<!-- tour:/,/^<!-- \/tour -->/p' "$source_dir/README.md" | sed '1,2d;$d' | sed '$d')
if [ -z "$expected" ]; then
    echo "README.md has no tour block"
    exit 1
fi
if [ "$actual" != "$expected" ]; then
    echo "the tour prints something else than README.md shows:"
    diff <(echo "$expected") <(echo "$actual")
    exit 1
fi
echo "the tour prints what README.md shows"
