#!/usr/bin/env python3
"""Checks the include graph of the sources against the layer order.

Each folder of the module is a layer that may include only itself and the
layers it is listed with below; an include of any other layer (an arrow up,
or across) fails the check, as does a source file in a folder that the table
does not name. The table is the layer picture of docs/architecture.md.

    scripts/check-layers.py [ROOT]
"""
import os
import re
import sys

# Layer -> the layers it may include, bottom up. Folders are matched by the
# longest prefix, so tree/markup/ is not tree/.
LAYERS = {
    "include/qexml3": [],
    "transcode": [],
    "platform": ["transcode"],
    "runtime": ["platform", "include/qexml3"],
    "tree/markup": ["platform", "transcode", "include/qexml3"],
    "tree/load": ["tree/markup", "platform", "transcode", "include/qexml3"],
    "tree": ["tree/load", "tree/markup", "runtime", "platform", "transcode", "include/qexml3"],
    "module": ["tree", "tree/load", "tree/markup", "runtime", "platform", "transcode", "include/qexml3"],
    # The tool is a host of the module: the public header, the transcoder and,
    # of the platform, what the module does not use (its stdout capture).
    "tools/qexml": ["platform", "transcode", "include/qexml3"],
}
# Programs around the module, which may include any layer.
CONSUMERS = ["tests", "fuzz", "bench", "examples", "docs"]
SOURCE = re.compile(r".*\.(c|cpp|h|hpp|inc)$")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def layer_of(path):
    best = None
    for layer in LAYERS:
        if path == layer or path.startswith(layer + "/"):
            if best is None or len(layer) > len(best):
                best = layer
    return best


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    problems = []
    checked = 0
    for folder, dirs, files in os.walk(root):
        rel_folder = os.path.relpath(folder, root)
        dirs[:] = sorted(d for d in dirs if not d.startswith(".") and not d.startswith("build")
                         and os.path.join(rel_folder, d).replace("\\", "/").lstrip("./") not in CONSUMERS
                         and d != "corpus")
        for name in sorted(files):
            if not SOURCE.match(name):
                continue
            path = os.path.normpath(os.path.join(rel_folder, name)).replace("\\", "/")
            if path.split("/")[0] in CONSUMERS:
                continue
            layer = layer_of(path)
            if layer is None:
                problems.append(f"{path}: in no layer of scripts/check-layers.py")
                continue
            checked += 1
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
                text = source.read()
            for bracket, target in INCLUDE.findall(text):
                # Ours are "folder/file" from the root, "file" beside the
                # includer, or <qexml3/...>; the rest are the system's.
                candidates = []
                if bracket == '"':
                    candidates = [os.path.normpath(os.path.join(os.path.dirname(path), target)), target]
                elif target.startswith("qexml3/"):
                    candidates = ["include/" + target]
                for candidate in candidates:
                    candidate = candidate.replace("\\", "/")
                    if os.path.isfile(os.path.join(root, candidate)):
                        used = layer_of(candidate)
                        if used is None:
                            problems.append(f"{path}: includes {target}, which is in no layer")
                        elif used != layer and used not in LAYERS[layer]:
                            problems.append(f"{path} ({layer}) includes {target} ({used}): not a layer below it")
                        break
    for problem in problems:
        print(problem)
    print(f"check-layers: {checked} files, {len(problems)} problem(s)")
    return 1 if problems or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
