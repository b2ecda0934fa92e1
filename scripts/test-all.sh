#!/usr/bin/env bash
# Installs what is missing, then builds and tests every target: Linux, Linux
# under AddressSanitizer and UndefinedBehaviorSanitizer, Linux under
# ThreadSanitizer, 32- and 64-bit Windows under Wine, the Linux tests under
# Valgrind's Memcheck, and a fixed fuzz run of each fuzz target. Ends
# with one summary line; the exit status is non-zero when any step failed.
#
#     scripts/test-all.sh               # every step
#     scripts/test-all.sh linux win32   # only the steps named
#
# A step is one line at the end of this file: `step NAME COMMAND...`.
set -uo pipefail
cd "$(dirname "$0")/.."

started=$SECONDS
scripts/setup.sh || {
    echo "test-all: FAILED: the packages could not be installed"
    exit 1
}

# Wine, quiet and without installer dialogs. The win32 test preset sets the
# same, with its own prefix in build/wine (made on first use).
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX="$PWD/build/wine"

results=()
failures=()

# Runs COMMAND... as the step NAME unless steps were named on the command
# line and this is not one of them; records its result and time.
step() {
    local name=$1
    shift
    if [ ${#selected[@]} -gt 0 ] && [[ ! " ${selected[*]} " =~ " $name " ]]; then
        return 0
    fi
    echo
    echo "==> $name"
    local begin=$SECONDS
    if "$@"; then
        results+=("$name ok $((SECONDS - begin))s")
    else
        results+=("$name FAILED $((SECONDS - begin))s")
        failures+=("$name")
    fi
}

# Configures, builds and tests one CMake preset.
preset() {
    cmake --preset "$1" && cmake --build --preset "$1" && ctest --preset "$1"
}

# A Windows preset (win32 or win64), after the first start of Wine in a
# fresh prefix (it takes seconds), so that no test pays for that. The one
# prefix runs both: 64-bit Wine with its 32-bit part.
windows() {
    local begin=$SECONDS
    mkdir -p "$WINEPREFIX" && wineboot --init && wineserver --wait || return 1
    echo "Wine prefix $WINEPREFIX ready in $((SECONDS - begin)) s"
    preset "$1"
}

# The Linux tests again under Valgrind's Memcheck, on the linux build.
memcheck() {
    cmake --preset linux && cmake --build --preset linux && ctest --preset linux-memcheck
}

selected=("$@")

step linux preset linux
step linux-asan preset linux-asan
step linux-tsan preset linux-tsan
step win32 windows win32
step win64 windows win64
step memcheck memcheck
step fuzz scripts/fuzz-check.sh

echo
total=$((SECONDS - started))
if [ ${#results[@]} -eq 0 ]; then
    echo "test-all: FAILED: no step is named ${selected[*]}"
    exit 1
fi
summary=$(printf '%s, ' "${results[@]}")
summary=${summary%, }
if [ ${#failures[@]} -eq 0 ]; then
    echo "test-all: PASSED ${#results[@]} of ${#results[@]} steps in ${total}s (${summary})"
else
    echo "test-all: FAILED ${#failures[@]} of ${#results[@]} steps: ${failures[*]} (${summary}; ${total}s in all)"
    exit 1
fi
