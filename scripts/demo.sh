#!/usr/bin/env bash
# Installs what is missing, builds the Linux preset and runs the main job: a
# host that loads the module, makes trees through the class factory and
# through GetDLLObject, and prints what it did.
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
quiet cmake --build --preset linux --target qexml3 example_host

# The main job.
echo "demo: running build/linux/bin/example_host"
echo
./build/linux/bin/example_host
