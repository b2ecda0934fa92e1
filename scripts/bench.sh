#!/usr/bin/env bash
# Builds and runs the benchmark from scratch and prints its tables: first the
# Linux build (the headline figures), then the 32-bit and 64-bit Windows
# builds under Wine (a second opinion: Wine's own costs are in its figures).
#
#     scripts/bench.sh [linux|wine|both] [qexml3_bench options...]
#
# e.g. `scripts/bench.sh linux --reps 9 --only records`. The documents are
# generated into build/bench-data (about 240 MB, never committed); the
# Windows build compiles pugixml and tinyxml2 from Debian's source packages,
# fetched once into build/bench-peers.
set -euo pipefail
cd "$(dirname "$0")/.."

targets=both
case "${1:-}" in
linux | wine | both)
    targets=$1
    shift
    ;;
esac

# Runs a step quietly; shows its output only when it fails.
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

data=build/bench-data
python3 bench/make_documents.py "$data"
mkdir -p "$data/out"

# The pugixml and tinyxml2 sources for the Windows build, from the source
# packages of the Debian archive that the system already uses, through a
# private apt configuration so that the system's own stays as it is.
fetch_peer_sources() {
    local dest=build/bench-peers
    if compgen -G "$dest/pugixml-*/src/pugixml.cpp" >/dev/null && compgen -G "$dest/tinyxml2-*/tinyxml2.cpp" >/dev/null; then
        return
    fi
    local apt=$PWD/$dest/apt
    mkdir -p "$apt/lists/partial"
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        sed -e 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$apt/debian.sources"
        set -- -o "Dir::Etc::SourceList=$apt/debian.sources"
    else
        sed -n -e 's/^deb /deb-src /p' /etc/apt/sources.list >"$apt/debian.list"
        set -- -o "Dir::Etc::SourceList=$apt/debian.list"
    fi
    set -- "$@" -o Dir::Etc::SourceParts=/nonexistent -o "Dir::State::Lists=$apt/lists"
    quiet apt-get "$@" update
    (cd "$dest" && quiet apt-get "$@" source pugixml tinyxml2)
}

if [ "$targets" != wine ]; then
    quiet cmake --preset bench
    quiet cmake --build --preset bench
    ./build/bench/bin/qexml3_bench --label "Linux x86-64 ($(nproc) cores)" "$@" "$data"
fi

if [ "$targets" != linux ]; then
    fetch_peer_sources
    for bits in 32 64; do
        quiet cmake --preset bench-win$bits
        quiet cmake --build --preset bench-win$bits
        echo
        WINEDEBUG=-all wine build/bench-win$bits/bin/qexml3_bench.exe --label "Windows $bits-bit under Wine" "$@" \
            "$(WINEDEBUG=-all winepath -w "$data")" | tr -d '\r'
    done
fi
