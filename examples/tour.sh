#!/usr/bin/env bash
# A short tour of qexml over examples/sample.xml: load, query, edit, save
# and print. It works on a copy, so the sample stays as it is.
#
#     examples/tour.sh [QEXML [WORK_DIR [RUNNER...]]]
#
# QEXML defaults to build/linux/bin/qexml, WORK_DIR to build/tour; RUNNER
# runs a program of the target (wine for build/win32/bin/qexml.exe).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
qexml=$(realpath "${1:-$here/../build/linux/bin/qexml}")
work=${2:-$here/../build/tour}
shift $(($# < 2 ? $# : 2))
runner=("$@")

mkdir -p "$work" && cp "$here/sample.xml" "$work/sample.xml" && cd "$work" || exit 1

# Shows a command as it is typed, then its output (CR LF line breaks of the
# markup shown as plain line breaks) and a status other than 0.
step() {
    local shown="$" argument
    for argument in "$@"; do
        if [[ "$argument" =~ ^[A-Za-z0-9._/=-]+$ ]]; then
            shown+=" $argument"
        else
            shown+=" '$argument'"
        fi
    done
    echo "$shown"
    "${runner[@]}" "$qexml" "${@:2}" 2>&1 | tr -d '\r'
    local status=${PIPESTATUS[0]}
    [ "$status" -eq 0 ] || echo "(exit status $status)"
    echo
}

step qexml check sample.xml
step qexml count sample.xml library
step qexml get sample.xml 'library\book\title'
step qexml get sample.xml 'library\book[3]\author'
step qexml get --attr name sample.xml library
step qexml print sample.xml 'library\book'
step qexml get sample.xml 'library\magazine'
step qexml set sample.xml 'library\book\title' 'Война и мир'
step qexml set --attr lang sample.xml 'library\book' ru
step qexml set --create sample.xml 'library\book\shelf' 'R-12'
step qexml set --create sample.xml 'library\book\bad name' x
step qexml delete sample.xml 'library\book\author'
step qexml print sample.xml
