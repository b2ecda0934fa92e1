#!/usr/bin/env bash
# Edits real-world XML files with qexml and checks with libxml2 (xmllint)
# that each edit changes what it was asked to and nothing else: every
# comment, processing instruction and the DOCTYPE are still there, and the
# document that libxml2 reads is the same apart from the edit. Byte for byte:
# the attribute set changes one line, undoing an edit gives the file's bytes
# back, and so does fmt --keep.
#
#   real_files_test.sh QEXML WORK_DIR LIMIT [RUNNER...]
#
# First the committed files of real_files/ beside this script, the same on
# every machine: each must be read and must pass. Then, as an extra, up to
# LIMIT files (0: all) spread evenly over those below /usr/share in name
# order, whatever this machine has installed; those that libxml2 or the
# module does not read are left out.
set -u
QEXML=$(realpath "$1")
WORK=$2
LIMIT=$3
shift 3
RUNNER=("$@")
FIXTURES=$(realpath "$(dirname "$0")/real_files")
# shellcheck source=expect.sh
source "$(dirname "$0")/expect.sh"
export LC_ALL=C.UTF-8

command -v xmllint >/dev/null || { echo "xmllint (Debian's libxml2-utils) is needed"; exit 1; }
rm -rf "$WORK" && mkdir -p "$WORK" && cd "$WORK" || exit 1

qexml() {
    "${RUNNER[@]}" "$QEXML" "$@" >qexml.out 2>qexml.err
    local got=$?
    if not_started "$got" qexml.out; then
        echo "note: the runner could not start qexml $*; started again"
        "${RUNNER[@]}" "$QEXML" "$@" >qexml.out 2>qexml.err
        got=$?
    fi
    return "$got"
}

# The document as libxml2 reads it, without its XML declaration (whose
# encoding an edit may add), with the white space between elements left out:
# the DOCTYPE as libxml2 prints it, comments, processing instructions,
# references, all elements, attributes and text.
reading() { xmllint --nonet --noblanks --encode UTF-8 "$1" 2>/dev/null | tail -n +2; }
count() { xmllint --nonet --xpath "count($1)" "$2" 2>/dev/null; }

files=0 comments=0 with_comments=0 pis=0 doctypes=0 failures=0 skipped=0
problem() {
    echo "FAIL: $1: $2"
    [ -s qexml.err ] && sed 's/^/  /' qexml.err | head -3
    failures=$((failures + 1))
}

# edit SOURCE REQUIRED: the edits of one file; a REQUIRED file that libxml2
# or the module does not read is a problem, any other is left out.
edit() {
    local source=$1 required=$2
    # Only files that libxml2 reads on its own, and that the tool can edit:
    # not in an encoding that the module does not read (the tool says so).
    if ! xmllint --nonet --noout "$source" 2>/dev/null; then
        [ "$required" = yes ] && problem "$source" "libxml2 does not read it"
        skipped=$((skipped + 1))
        return
    fi
    cp "$source" doc.xml
    if ! qexml check doc.xml; then
        [ "$required" = yes ] && problem "$source" "qexml check does not load it"
        skipped=$((skipped + 1))
        return
    fi
    files=$((files + 1))
    name=$(xmllint --nonet --xpath 'name(/*)' doc.xml 2>/dev/null)
    before=$(reading doc.xml)
    c=$(count '//comment()' doc.xml) p=$(count '//processing-instruction()' doc.xml)
    d=$(grep -c '^<!DOCTYPE' <<<"$before")
    comments=$((comments + c)) pis=$((pis + p)) doctypes=$((doctypes + d))
    [ "$c" -gt 0 ] && with_comments=$((with_comments + 1))

    # An attribute set on the root is the only difference.
    if ! qexml set -a qexml-edit doc.xml "$name" v; then
        problem "$source" "set -a failed"
        return
    fi
    [ "$(count '//comment()' doc.xml)" = "$c" ] && [ "$(count '//processing-instruction()' doc.xml)" = "$p" ] ||
        problem "$source" "comments or processing instructions lost by set"
    edited=$(reading doc.xml)
    [ "${edited/ qexml-edit=\"v\"/}" = "$before" ] || problem "$source" "set changed more than the attribute"
    [ "$(diff -a "$source" doc.xml | grep -a -c '^[<>]')" = 2 ] || problem "$source" "set changed more than one line"
    # Deleting it again, and an element made and deleted, give it back.
    qexml delete -a qexml-edit doc.xml "$name" && [ "$(reading doc.xml)" = "$before" ] ||
        problem "$source" "delete -a did not give the document back"
    cmp -s doc.xml "$source" || problem "$source" "delete -a did not give the file's bytes back"
    qexml set --create doc.xml "$name\\qexml-edit" x && [ "$(reading doc.xml)" != "$before" ] &&
        qexml delete doc.xml "$name\\qexml-edit" && [ "$(reading doc.xml)" = "$before" ] ||
        problem "$source" "an element made and deleted did not give the document back"
    cmp -s doc.xml "$source" || problem "$source" "an element made and deleted did not give the file's bytes back"
    qexml fmt --keep -o kept.xml "$source" && cmp -s kept.xml "$source" ||
        problem "$source" "fmt --keep did not give the file's bytes"
    # fmt -i changes nothing that libxml2 reads, and a second one no byte.
    cp "$source" doc.xml
    qexml fmt -i doc.xml && [ "$(reading doc.xml)" = "$before" ] || problem "$source" "fmt -i changed the document"
    cp doc.xml once.xml
    qexml fmt -i doc.xml && cmp -s doc.xml once.xml || problem "$source" "a second fmt -i changed bytes"
}

# summary WHAT FIRST_FAILURE: the counts of one set of files.
summary() {
    echo "$1: $files files edited ($skipped left out: libxml2 or the module does not read them):" \
        "$with_comments with comments ($comments in all), $doctypes with a DOCTYPE, $pis processing instructions;" \
        "$((failures - $2)) problems"
}

# The committed files: each one read and edited, and among them comments,
# processing instructions and DOCTYPEs, whatever this machine holds.
for source in "$FIXTURES"/*.xml; do
    edit "$source" yes
done
[ "$files" -gt 0 ] && [ "$comments" -gt 0 ] && [ "$pis" -gt 0 ] && [ "$doctypes" -gt 0 ] ||
    problem "$FIXTURES" "the committed files no longer hold comments, processing instructions and DOCTYPEs"
summary "committed files" 0

# The extra sweep over this machine's own files.
files=0 comments=0 with_comments=0 pis=0 doctypes=0 skipped=0 first=$failures
mapfile -d '' all < <(find /usr/share -name '*.xml' -type f -size -1024k -print0 2>/dev/null | sort -z)
step=1
[ "$LIMIT" -ne 0 ] && [ "${#all[@]}" -gt "$LIMIT" ] && step=$((${#all[@]} / LIMIT))
for ((i = 0; i < ${#all[@]}; i += step)); do
    edit "${all[i]}" no
done
summary "this machine's files below /usr/share" "$first"
[ "${#all[@]}" -gt 0 ] || echo "(none on this machine: the sweep had nothing to edit)"
[ "$failures" -eq 0 ]
