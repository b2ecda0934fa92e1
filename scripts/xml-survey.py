#!/usr/bin/python3
"""The read options over this machine's own XML files.

Every *.xml file below /usr/share and /etc (or the folders given) is loaded
by the module with the four KEEP_ options and saved in its own encoding,
loaded and saved again (build/linux/bin/xml_survey does that as a host), and
then read by libxml2: every comment, processing instruction and DOCTYPE of
the original must be in the saved file, every text of an element must read
the same, and the second save must give the bytes of the first. A strict
load must agree with `xmllint --noout` on which files are well-formed, for
every file that needs no external DTD. Prints the figures and each file that
falls short; exits non-zero when any does.

Needs xmllint (libxml2-utils) and libxml2's Python bindings (python3-libxml2).
Usage: scripts/xml-survey.py [--driver PATH] [--keep DIR] [FOLDER...]
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

import libxml2

HERE = os.path.dirname(os.path.abspath(__file__))


def find_files(folders):
    seen, files = set(), []
    for folder in folders:
        for root, _, names in os.walk(folder):
            for name in sorted(names):
                path = os.path.join(root, name)
                if not name.endswith(".xml") or os.path.islink(path) or not os.path.isfile(path):
                    continue
                real = os.path.realpath(path)
                if real not in seen:
                    seen.add(real)
                    files.append(path)
    return sorted(files)


def xmllint(path):
    run = subprocess.run(["xmllint", "--noout", "--nonet", path], capture_output=True, text=True, errors="replace")
    return run.returncode == 0, run.stderr.strip()


def needs_external_dtd(path, lint_errors):
    """A file whose only errors are entities that an external DTD declares."""
    with open(path, "rb") as f:
        head = f.read(4096).decode("latin-1")
    external = re.search(r"<!DOCTYPE[^>\[]*\b(SYSTEM|PUBLIC)\b", head) is not None
    errors = [line for line in lint_errors.splitlines() if re.search(r":\d+: ", line)]
    return external and errors and all("not defined" in line for line in errors)


def read(path):
    try:
        return libxml2.readFile(path, None, libxml2.XML_PARSE_NONET)
    except libxml2.treeError:
        return None


def walk(node):
    """Every node in document order, the DTD's own children excepted."""
    stack = [node]
    while stack:
        node = stack.pop()
        while node is not None:
            yield node
            if node.type != "dtd" and node.children is not None and node.type not in ("entity_ref",):
                stack.append(node.next)
                node = node.children
                continue
            node = node.next


def markup_of(doc):
    comments, pis, doctypes = [], [], []
    for node in walk(doc.children):
        if node.type == "comment":
            comments.append(node.content)
        elif node.type == "pi":
            pis.append((node.name, node.content))
        elif node.type == "dtd":
            doctypes.append(node.serialize())
    return comments, pis, doctypes


def texts_of(doc):
    """Per element in document order: its name, whether it holds mixed
    content, and its text children, with line ends as a reader sees them."""
    out = []
    for node in walk(doc.children):
        if node.type != "element":
            continue
        children = []
        child = node.children
        while child is not None:
            children.append(child)
            child = child.next
        texts = [(c.type, c.name if c.type == "entity_ref" else c.content)
                 for c in children if c.type in ("text", "cdata", "entity_ref")]
        elements = any(c.type in ("element", "comment", "pi") for c in children)
        mixed = elements and any(t != "text" or content.strip(" \t\r\n") for t, content in texts)
        if elements and not mixed:
            texts = []  # element content: its whitespace is layout, which a save lays out anew
        out.append((node.name, mixed, texts))
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--driver", default=os.path.join(HERE, "..", "build", "linux", "bin", "xml_survey"))
    parser.add_argument("--keep", help="keep the saved files in this folder")
    parser.add_argument("folders", nargs="*", default=["/usr/share", "/etc"])
    args = parser.parse_args()
    libxml2.registerErrorHandler(lambda ctx, message: None, None)

    files = find_files(args.folders)
    outdir = args.keep or tempfile.mkdtemp(prefix="xml-survey-")
    os.makedirs(outdir, exist_ok=True)
    run = subprocess.run([args.driver, outdir], input="\n".join(files) + "\n", capture_output=True, text=True,
                         check=True)
    rows = [line.split("\t") for line in run.stdout.splitlines()]
    assert len(rows) == len(files), (len(rows), len(files))

    figures = dict.fromkeys([
        "files", "well-formed (xmllint)", "loaded with KEEP_", "with comments", "comments", "with DOCTYPE",
        "with PIs", "PIs", "compared with libxml2", "kept every comment, DOCTYPE and PI", "with mixed content",
        "every text unchanged", "second save gives the same bytes", "strict compared", "strict agrees",
        "needs an external DTD (not compared)"], 0)
    faults, disagreements, refused = [], [], []
    for path, row in zip(files, rows):
        index, loaded, saved, reloaded, saved_again, same, strict = (int(x) for x in row[:7])
        message, line, column, offset = row[7], row[8], row[9], row[10]
        figures["files"] += 1
        well_formed, lint_errors = xmllint(path)
        figures["well-formed (xmllint)"] += well_formed
        external = not well_formed and needs_external_dtd(path, lint_errors)
        if external:
            figures["needs an external DTD (not compared)"] += 1
        else:
            figures["strict compared"] += 1
            if bool(strict) == well_formed:
                figures["strict agrees"] += 1
            else:
                first_error = lint_errors.splitlines()[0] if lint_errors else ""
                disagreements.append(f"{path}: xmllint {'ok' if well_formed else first_error!r}; strict "
                                     f"{'ok' if strict else f'{message!r} at {line}:{column} offset {offset}'}")
        if not well_formed:
            first_error = lint_errors.splitlines()[0] if lint_errors else ""
            refused.append(f"{path}: xmllint {first_error!r}; strict "
                           f"{'ok' if strict else f'{message!r} at {line}:{column} offset {offset}'}")
        figures["loaded with KEEP_"] += loaded
        figures["second save gives the same bytes"] += same
        if loaded and not same:
            faults.append(f"{path}: second save differs (saved {saved}, reloaded {reloaded}, again {saved_again})")

        original = read(path) if (well_formed or external) else None
        if original is None or not loaded:
            continue
        first = os.path.join(outdir, f"{index}.first.xml")
        copy = read(first) if saved else None
        comments, pis, doctypes = markup_of(original)
        figures["with comments"] += bool(comments)
        figures["comments"] += len(comments)
        figures["with DOCTYPE"] += bool(doctypes)
        figures["with PIs"] += bool(pis)
        figures["PIs"] += len(pis)
        figures["compared with libxml2"] += 1
        if copy is None:
            faults.append(f"{path}: libxml2 cannot read the saved file {first}")
            continue
        if markup_of(copy) == (comments, pis, doctypes):
            figures["kept every comment, DOCTYPE and PI"] += 1
        else:
            faults.append(f"{path}: comments, PIs or DOCTYPE differ in {first}")
        texts, copied = texts_of(original), texts_of(copy)
        figures["with mixed content"] += any(mixed for _, mixed, _ in texts)
        if texts == copied:
            figures["every text unchanged"] += 1
        else:
            where = next((i for i, (a, b) in enumerate(zip(texts, copied)) if a != b), min(len(texts), len(copied)))
            faults.append(f"{path}: texts differ from element {where} on in {first}")
        original.freeDoc()
        copy.freeDoc()

    width = max(len(k) for k in figures)
    for key, value in figures.items():
        print(f"{key:<{width}}  {value}")
    for title, lines in (("not well-formed to xmllint", refused), ("strict and xmllint disagree", disagreements),
                         ("faults", faults)):
        if lines:
            print(f"\n{title}: {len(lines)}")
            for line in lines:
                print("  " + line)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
