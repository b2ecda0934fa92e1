#!/usr/bin/env bash
# Installs what is missing, builds everything of the Linux preset (the
# module, the qexml tool, the examples and the tests) and runs the main job:
# the tour of qexml over examples/sample.xml (examples/tour.sh), which loads,
# queries, edits, saves and prints a copy of it.
#
#     scripts/demo.sh
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

# Runs a build step quietly; shows its output only when it fails.
quiet() {
    local log
    log=$(mktemp)
    if ! "$@" >"$log" 2>&1; then
        cat "$log" >&2
        rm -f "$log"
        return 1
    fi
    rm -f "$log"
}

echo "demo: building the linux preset"
quiet cmake --preset linux
quiet cmake --build --preset linux

# The main job.
echo "demo: the qexml tour, on a copy of examples/sample.xml in build/linux/tour"
echo
examples/tour.sh build/linux/bin/qexml build/linux/tour
