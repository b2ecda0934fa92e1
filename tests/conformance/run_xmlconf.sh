#!/usr/bin/env bash
# The conformance test: fetches the W3C XML Conformance Test Suite (cached;
# scripts/fetch-xmlconf.sh), lists its tests (xmlconf_cases.py) and runs
# xmlconf_check over them with the given read options. Exits 77 (a skip) with
# the reason when the suite cannot be had.
#
#   run_xmlconf.sh CHECK WORK_DIR FLAGS KNOWN [RUNNER...]
#
# RUNNER runs a program of the target (wine for the Windows build).
set -u
here=$(cd "$(dirname "$0")" && pwd)
check=$(realpath "$1")
work=$2
flags=$3
known=$4
shift 4
runner=("$@")

if ! suite=$("$here/../../scripts/fetch-xmlconf.sh"); then
    echo "SKIP: the W3C XML Conformance Test Suite cannot be had (see above)"
    exit 77
fi
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 2
python3 "$here/xmlconf_cases.py" "$suite" >cases.tsv || exit 2
cp "$known" known.txt || exit 2
# Every path the program sees is relative: the same on both targets.
ln -s "$suite" suite
"${runner[@]}" "$check" cases.tsv suite "$flags" known.txt
