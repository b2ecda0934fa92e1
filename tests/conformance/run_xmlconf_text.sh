#!/usr/bin/env bash
# The differential test: the W3C XML Conformance Test Suite's valid tests,
# read by the module's text table and by libxml2, and saved by the module
# (xmlconf_text_check). Exits 77 (a skip) with the reason when the suite
# cannot be had.
#
#   run_xmlconf_text.sh CHECK WORK_DIR KNOWN
set -u
here=$(cd "$(dirname "$0")" && pwd)
check=$(realpath "$1")
work=$2
known=$3

if ! suite=$("$here/../../scripts/fetch-xmlconf.sh"); then
    echo "SKIP: the W3C XML Conformance Test Suite cannot be had (see above)"
    exit 77
fi
rm -rf "$work" && mkdir -p "$work/scratch" && cd "$work" || exit 2
python3 "$here/xmlconf_cases.py" "$suite" >cases.tsv || exit 2
"$check" cases.tsv "$suite" "$known" scratch
