#!/usr/bin/env bash
# What a save that fails leaves, as qexml reports it: status 5 only when the
# file is as it was, status 8 when the failed save changed it.
#
#   failed_saves_test.sh QEXML WORK_DIR FAILING_WRITES_LIBRARY|- [RUNNER...]
#
# A small tmpfs that fills up (mounted here when the user may mount one),
# and, for the Linux tool, a library that makes the disk fail part way.
# RUNNER runs a program of the target (wine for the Windows build), whose
# file system is this machine's.
set -u
source "$(dirname "$(realpath "$0")")/expect.sh"
QEXML=$(realpath "$1")
WORK=$2
FAILING_WRITES=$3
shift 3
RUNNER=("$@")
export LC_ALL=C.UTF-8

rm -rf "$WORK" && mkdir -p "$WORK" && cd "$WORK" || exit 1

# A compact document that the module's layout makes 1.75 times as long:
# each <a/> gains a TAB and a line break.
compact() { python3 -c 'import sys; sys.stdout.write("<r>" + "<a/>" * '"$1"' + "</r>")'; }

# ---- a full disk: the in-place road keeps the file, status 5 -----------------
# On a 1 MiB tmpfs, a file with a second name (written in place) of 330 KB
# whose new text of 577 KB fits beside it as a scratch copy, but not in it
# as well.
mkdir disk
if mount -t tmpfs -o size=1024k,mode=0755 qexml-test disk 2>mount.err; then
    compact 82500 >disk/doc.xml
    ln disk/doc.xml disk/twin.xml
    cp disk/doc.xml before.xml
    "${RUNNER[@]}" "$QEXML" fmt -i disk/doc.xml 2>err
    rc=$?
    [ "$rc" = 5 ] && cmp -s disk/doc.xml before.xml && cmp -s disk/twin.xml before.xml &&
        [ "$(ls disk)" = "$(printf 'doc.xml\ntwin.xml')" ] ||
        fail "fmt -i of a hard-linked file on a full disk" "exit status $rc: $(cat err)" \
            "doc.xml now $(stat -c %s disk/doc.xml) bytes, was $(stat -c %s before.xml); files: $(ls disk | tr '\n' ' ')"
    umount disk
else
    echo "note: cannot mount a tmpfs here ($(cat mount.err)); the full-disk case is skipped"
fi

# ---- a disk that fails part way: status 8 ------------------------------------
# Under the sanitizers the library cannot be loaded first; the tool's own
# logic is the same there.
if [ "$FAILING_WRITES" != - ] && ! ldd "$QEXML" 2>/dev/null | grep -q 'lib[at]san'; then
    FAILING_WRITES=$(realpath "$FAILING_WRITES")
    compact 50000 >doc.xml
    ln -f doc.xml twin.xml
    cp doc.xml before.xml
    QEXML_TEST_FAILING_INODE=$(stat -c %i doc.xml) LD_PRELOAD=$FAILING_WRITES "$QEXML" fmt -i doc.xml 2>err
    rc=$?
    [ "$rc" = 8 ] && grep -q '^qexml: doc.xml: the save failed part way .*may be damaged$' err &&
        ! cmp -s doc.xml before.xml ||
        fail "fmt -i on a disk that fails part way" "exit status $rc: $(cat err)"
fi

finish
