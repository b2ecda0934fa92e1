# The checks that the tool's test scripts share. A script sources this file;
# to use expect it defines qexml() (the tool under its runner). Each check
# that fails is counted, and finish gives the verdict.

failures=0

fail() {
    echo "FAIL: qexml $1"
    shift
    printf '  %s\n' "$@"
    failures=$((failures + 1))
}

# not_started STATUS OUTPUT_FILE: whether the runner failed to start the
# program. Wine's launcher now and then fails to start one that it starts at
# once when asked again, and says so in this line; qexml never does.
not_started() { [ "$1" -eq 1 ] && head -c 33 "$2" | grep -q '^Application could not be started'; }

# expect RC STDOUT STDERR_REGEX ARGS...: the exit status and standard output
# exactly; standard error matches the regex, or is empty when it is ''.
expect() {
    local rc=$1 out=$2 err=$3
    shift 3
    qexml "$@" >stdout 2>stderr
    local got=$?
    if not_started "$got" stdout; then
        echo "note: the runner could not start qexml $*; started again"
        qexml "$@" >stdout 2>stderr
        got=$?
    fi
    local problems=()
    [ "$got" -eq "$rc" ] || problems+=("exit status $got, expected $rc")
    printf '%s' "$out" >expected
    cmp -s stdout expected || problems+=("stdout: $(od -c stdout | head -5)" "expected: $(od -c expected | head -5)")
    if [ -z "$err" ]; then
        [ -s stderr ] && problems+=("stderr not empty: $(cat stderr)")
    else
        grep -qE -- "$err" stderr || problems+=("stderr: $(cat stderr)" "expected to match: $err")
    fi
    [ ${#problems[@]} -eq 0 ] || fail "$*" "${problems[@]}"
}

# finish [MESSAGE]: exit 1 if any check failed, else print MESSAGE.
finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures check(s) failed"
        exit 1
    fi
    echo "${1:-all checks passed}"
}
