#!/usr/bin/env bash
# The kept-form sweep over the W3C XML Conformance Test Suite (cached;
# scripts/fetch-xmlconf.sh): xmlconf_form_check saves each well-formed test
# of xmltest, sun, oasis and ibm unchanged and after each of four edits, and
# xmllint must find every edited file well-formed. Exits 77 (a skip) with
# the reason when the suite cannot be had.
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
command -v xmllint >/dev/null || { echo "xmllint (Debian's libxml2-utils) is needed"; exit 1; }
rm -rf "$work" && mkdir -p "$work/out" && cd "$work" || exit 2
python3 "$here/xmlconf_cases.py" "$suite" xmltest sun oasis ibm >cases.tsv || exit 2
ln -s "$suite" suite
status=0
"${runner[@]}" "$check" cases.tsv suite out "$flags" || status=1
rm -f out/saved.xml
bad=0
for file in out/*.xml; do
    [ -e "$file" ] || continue
    if ! xmllint --nonet --noout "$file" 2>/dev/null; then
        echo "${file#out/}: not well-formed for xmllint"
        bad=$((bad + 1))
    fi
done
echo "$(ls out | wc -l) edited files, $bad not well-formed for xmllint"
[ "$bad" -eq 0 ] || status=1
exit $status
