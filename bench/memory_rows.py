#!/usr/bin/env python3
"""Peak memory and time of whole operations, each in a process of its own.

    bench/memory_rows.py [--size MiB] [--lines MiB,MiB,...] BIN_FOLDER DATA_FOLDER

BIN_FOLDER holds qexml3_profile and qexml of one build (build/bench/bin);
DATA_FOLDER receives the generated documents (several GB; not committed).
Rows:

- "save": a UTF-8 document of SIZE MiB of text (1024 by default) in two
  shapes, one text run and 1,024 elements, loaded and saved by
  qexml3_profile, and printed by `qexml print` (which saves a scratch copy
  and streams it). Each is set beside the load alone (qexml3_profile load;
  `qexml check`, which reads the file as print does), as a ratio of peak
  resident memory: a save that writes in pieces stays near 1.0.
- "print": `qexml print` of "<r>" + N MiB of "x" + "</r>", one line, for
  each N of --lines: seconds, seconds per MiB, which stays flat when the
  print is linear in the length of the line, and peak memory beside that of
  `qexml check` of the same file, which loads it as print does.

Linux only (the peak is the child's ru_maxrss). Needs several GB of memory:
run it alone.
"""
import argparse
import os
import subprocess
import sys
import time

MIB = 1 << 20


def write_document(path, size, elements):
    """SIZE bytes of text, ASCII words with some two- and three-byte
    characters, in ELEMENTS elements below one root (0: the root's own run)."""
    if os.path.exists(path) and os.path.getsize(path) > size:
        return
    words = "text r\u00e9sum\u00e9 \u6771 run of words ".encode("utf-8")
    with open(path + ".part", "wb") as out:
        out.write(b'<?xml version="1.0" encoding="UTF-8"?><r>')
        count = max(elements, 1)
        share = size // count
        piece = words * (MIB // len(words))
        for _ in range(count):
            if elements:
                out.write(b"<e>")
            left = share
            while left > 0:
                chunk = piece[: min(left, len(piece))]
                out.write(chunk)
                left -= len(chunk)
            if elements:
                out.write(b"</e>")
        out.write(b"</r>")
    os.replace(path + ".part", path)


def write_line(path, size):
    if os.path.exists(path) and os.path.getsize(path) == size + 7:
        return
    with open(path, "wb") as out:
        out.write(b"<r>")
        block = b"x" * MIB
        for _ in range(size // MIB):
            out.write(block)
        out.write(b"</r>")


def run(command, stdout=subprocess.DEVNULL):
    """Seconds and peak resident MiB of one process."""
    start = time.monotonic()
    child = subprocess.Popen(command, stdout=stdout, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(child.pid, 0)
    took = time.monotonic() - start
    error = child.stderr.read().decode(errors="replace")
    child.stderr.close()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{' '.join(command)} failed ({status}): {error}")
    return took, usage.ru_maxrss / 1024


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--size", type=int, default=1024, help="MiB of text of the save rows")
    parser.add_argument("--lines", default="8,32,128", help="MiB of the print rows' line")
    parser.add_argument("--only", choices=["save", "print"], help="one kind of row")
    parser.add_argument("bin")
    parser.add_argument("data")
    args = parser.parse_args()
    profile = os.path.join(args.bin, "qexml3_profile")
    qexml = os.path.join(args.bin, "qexml")
    os.makedirs(args.data, exist_ok=True)
    scratch = os.path.join(args.data, "saved.xml")
    # The tool's scratch copy goes beside the documents, not into /tmp.
    os.environ["TMPDIR"] = args.data

    if args.only != "print":
        print(f"Peak resident memory, MiB ({args.size} MiB of UTF-8 text)")
        print(f"{'document':<26} {'load':>8} {'load+save':>10} {'ratio':>6}   {'check':>8} {'print':>8} {'ratio':>6}")
        for name, elements in (("one text run", 0), ("1,024 elements", 1024)):
            path = os.path.join(args.data, f"text-{args.size}-{elements}.xml")
            write_document(path, args.size * MIB, elements)
            _, load = run([profile, "load", path, "1"])
            _, save = run([profile, "save", path, "1", scratch])
            _, check = run([qexml, "check", path])
            _, printed = run([qexml, "print", path])
            print(f"{name:<26} {load:8.0f} {save:10.0f} {save / load:6.2f}   "
                  f"{check:8.0f} {printed:8.0f} {printed / check:6.2f}")
            os.remove(scratch)

    if args.only != "save":
        print("qexml print of one line, <r> + N MiB of x + </r>")
        print(f"{'line':<26} {'seconds':>8} {'s/MiB':>10} {'MiB peak':>9} {'check':>8}")
        for size in (int(n) for n in args.lines.split(",")):
            path = os.path.join(args.data, f"line-{size}.xml")
            write_line(path, size * MIB)
            took, peak = run([qexml, "print", path])
            _, check = run([qexml, "check", path])
            print(f"{str(size) + ' MiB':<26} {took:8.2f} {took / size:10.4f} {peak:9.0f} {check:8.0f}")


if __name__ == "__main__":
    main()
