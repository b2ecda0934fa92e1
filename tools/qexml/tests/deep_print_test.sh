#!/usr/bin/env bash
# qexml print of a document whose export is longer than 2^31 units, which no
# single buffer of the module's export can hold: 50,000 nested elements
# print 2,500,449,998 bytes, most of them TABs of indentation.
#
#   deep_print_test.sh QEXML WORK_DIR [RUNNER...]
set -u
QEXML=$(realpath "$1")
WORK=$2
shift 2
RUNNER=("$@")
rm -rf "$WORK" && mkdir -p "$WORK" && cd "$WORK" || exit 1
# The tool's scratch copy of the export (2.4 GB) goes beside the test's
# files, not into a /tmp that may be small or held in memory.
export TMPDIR=$PWD

python3 -c "import sys; sys.stdout.write('<a>' * 50000 + '</a>' * 50000)" >deep.xml
"${RUNNER[@]}" "$QEXML" print deep.xml 2>stderr | wc -c >printed
status=${PIPESTATUS[0]}
rm -f deep.xml
if [ "$status" -ne 0 ] || [ "$(cat printed)" -ne 2500449998 ] || [ -s stderr ]; then
    echo "FAIL: qexml print deep.xml: exit status $status, $(cat printed) bytes printed"
    cat stderr
    exit 1
fi
echo "printed all 2500449998 bytes"
