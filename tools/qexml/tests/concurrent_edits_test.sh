#!/usr/bin/env bash
# Edits of one file at the same time: an edit never saves over a change that
# another program made after qexml read the file (status 7, the change
# kept), and edits by qexml itself wait for one another.
#
#   concurrent_edits_test.sh QEXML WORK_DIR [RUNNER...]
#
# RUNNER runs a program of the target (wine for the Windows build).
set -u
source "$(dirname "$(realpath "$0")")/expect.sh"
QEXML=$(realpath "$1")
WORK=$2
shift 2
RUNNER=("$@")
export LC_ALL=C.UTF-8

rm -rf "$WORK" && mkdir -p "$WORK" && cd "$WORK" || exit 1

# A document of some megabytes, so that reading and checking it takes a
# while, with the elements a and b to edit.
document() {
    python3 -c 'import sys; sys.stdout.write("<r>\r\n\t<a>0</a>\r\n\t<b>0</b>\r\n" + "\t<x>filler</x>\r\n" * 150000 + "</r>")'
}

# ---- another program saves while qexml waits to save: status 7 ---------------
# The other program holds qexml's edit lock (the byte at 2^62 + 1) while
# qexml reads and edits, waits until qexml waits for the lock, saves its own
# change, and lets go. The Linux tool only: the lock is an open-file-
# description lock, which the other program takes here the same way.
if [ ${#RUNNER[@]} -eq 0 ]; then
    for road in replace in-place; do
        document >doc.xml
        [ "$road" = in-place ] && ln -f doc.xml twin.xml
        python3 - "$QEXML" "$road" >report 2>&1 <<'PYTHON'
import fcntl, os, struct, subprocess, sys, time
qexml, road = sys.argv[1], sys.argv[2]
lock = os.open("doc.xml", os.O_WRONLY)
# struct flock: type, whence, start, length, pid
fcntl.fcntl(lock, fcntl.F_OFD_SETLKW, struct.pack("hhqqi4x", fcntl.F_WRLCK, 0, (1 << 62) + 1, 1, 0))
tool = subprocess.Popen([qexml, "set", "doc.xml", "r\\a", "qexml"], stderr=subprocess.PIPE)
inode = ":%d " % os.stat("doc.xml").st_ino
waited = False
for _ in range(3000):  # up to 30 s for reading and checking
    with open("/proc/locks") as locks:
        if any("->" in line and inode in line for line in locks):
            waited = True
            break
    if tool.poll() is not None:
        break
    time.sleep(0.01)
text = open("doc.xml").read().replace("<b>0</b>", "<b>other</b>")
if road == "replace":
    with open("new.xml", "w") as new:
        new.write(text)
    os.replace("new.xml", "doc.xml")
else:
    with open("doc.xml", "r+") as old:
        old.write(text)
os.close(lock)
_, err = tool.communicate()
print("waited" if waited else "did not wait", tool.returncode, err.decode().strip())
PYTHON
        read -r how rc message <report
        [ "$how" = waited ] && [ "$rc" = 7 ] && grep -q 'not saved: the file changed after qexml read it' report &&
            grep -q '<b>other</b>' doc.xml && grep -q '<a>0</a>' doc.xml ||
            fail "set while another program saves ($road)" "$(cat report)" "$(head -c 60 doc.xml | od -c | head -3)"
        rm -f twin.xml
    done
fi

# ---- edits by qexml at the same time: each one kept or refused ---------------
# Rounds of two edits of different elements, started together: each exits 0
# or 7, at least one saves, and every edit that exited 0 is in the file.
for road in replace in-place; do
    for round in 1 2 3; do
        document >doc.xml
        [ "$road" = in-place ] && ln -f doc.xml twin.xml
        "${RUNNER[@]}" "$QEXML" set doc.xml 'r\a' first 2>err.a &
        first=$!
        "${RUNNER[@]}" "$QEXML" set doc.xml 'r\b' second 2>err.b &
        second=$!
        wait $first
        rc_a=$?
        wait $second
        rc_b=$?
        problems=()
        for pair in "$rc_a a first" "$rc_b b second"; do
            read -r rc name value <<<"$pair"
            case $rc in
            0) grep -q "<$name>$value</$name>" doc.xml || problems+=("the edit of $name exited 0 and is lost") ;;
            7) grep -q 'not saved: the file changed after qexml read it' "err.$name" ||
                problems+=("status 7 without its message: $(cat "err.$name")") ;;
            *) problems+=("the edit of $name exited $rc: $(cat "err.$name")") ;;
            esac
        done
        [ "$rc_a" = 0 ] || [ "$rc_b" = 0 ] || problems+=("neither edit saved")
        [ ${#problems[@]} -eq 0 ] || fail "two edits at once ($road, round $round)" "${problems[@]}"
        rm -f twin.xml
    done
done

finish
