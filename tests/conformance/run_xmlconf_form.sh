#!/usr/bin/env bash
# The kept-form sweep over the W3C XML Conformance Test Suite (cached;
# scripts/fetch-xmlconf.sh): xmlconf_form_check saves each well-formed test
# that tests/conformance/xmlconf_cases.py lists unchanged and after each of
# four edits. Then, by xmllint and diff:
#
#   - the canonical form (xmllint --c14n) of each valid test's unchanged save
#     is that of the original;
#   - each edited file differs from its original in one run of lines, no more
#     of them than the edit may change, and is well-formed.
#
# Prints the counts of each test type and every file that fails. Exits 77 (a
# skip) with the reason when the suite cannot be had.
#
#   run_xmlconf_form.sh CHECK WORK_DIR FLAGS [RUNNER...]
set -u
here=$(cd "$(dirname "$0")" && pwd)
check=$(realpath "$1")
work=$2
flags=$3
shift 3
runner=("$@")

if ! suite=$("$here/../../scripts/fetch-xmlconf.sh"); then
    echo "SKIP: the W3C XML Conformance Test Suite cannot be had (see above)"
    exit 77
fi
command -v xmllint >/dev/null || { echo "xmllint (Debian's libxml2-utils; scripts/setup.sh) is needed"; exit 1; }
rm -rf "$work" && mkdir -p "$work/out/unchanged" && cd "$work" || exit 2
python3 "$here/xmlconf_cases.py" "$suite" >cases.tsv || exit 2
ln -s "$suite" suite
status=0
"${runner[@]}" "$check" cases.tsv suite out "$flags" || status=1

# The canonical form of a file, or nothing (and status 1) when it has none.
canonical() { xmllint --nonet --c14n "$1" 2>/dev/null; }

valid=0 same=0
while IFS=$'\t' read -r id verdict type path; do
    [ "$verdict" = wf ] && [ "$type" = valid ] || continue
    valid=$((valid + 1))
    saved=out/unchanged/$id.xml
    if [ ! -e "$saved" ]; then
        echo "$id: not saved, no canonical form to compare"
    elif ! expected=$(canonical "suite/$path"); then
        echo "$id: the original has no canonical form for xmllint"
    elif ! got=$(canonical "$saved") || [ "$got" != "$expected" ]; then
        echo "$id: the canonical form of the unchanged save is not the original's"
    else
        same=$((same + 1))
    fi
done <cases.tsv
echo "valid: $same of $valid unchanged saves have the canonical form of the original"
[ "$same" -eq "$valid" ] || status=1

# Per test type and edit: how many edited files change only the edited lines
# (diff finds one run of changed lines, within what the edit may change) and
# how many xmllint finds well-formed.
declare -A edited minimal wellformed
while IFS=$'\t' read -r file type path before after; do
    edit=${file%.xml}
    key="$type ${edit##*.}"
    edited[$key]=$((${edited[$key]:-0} + 1))
    # diff's normal output: a command line ("3c3", "5a6,7") for each run of
    # changed lines, then the original's ("<") and the edited file's (">").
    read -r runs removed added < <(diff --text "suite/$path" "out/$file" |
        awk '/^[0-9]/ { r++ } /^</ { d++ } /^>/ { a++ } END { print r + 0, d + 0, a + 0 }')
    if [ "$runs" -eq 1 ] && [ "$removed" -le "$before" ] && [ "$added" -le "$after" ]; then
        minimal[$key]=$((${minimal[$key]:-0} + 1))
    else
        echo "$file: diff finds $runs runs of changed lines, $removed lines into $added (at most one run, $before into $after)"
        status=1
    fi
    if xmllint --nonet --noout "out/$file" 2>/dev/null; then
        wellformed[$key]=$((${wellformed[$key]:-0} + 1))
    else
        echo "$file: not well-formed for xmllint"
        status=1
    fi
done <out/edits.tsv
printf '%s\n' "${!edited[@]}" | sort | while read -r type edit; do
    key="$type $edit"
    echo "$type, $edit: ${edited[$key]} files edited, ${minimal[$key]:-0} change only the edited lines," \
        "${wellformed[$key]:-0} well-formed"
done
exit $status
