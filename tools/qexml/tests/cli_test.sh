#!/usr/bin/env bash
# Runs qexml as a user would, over small documents, and checks what it
# prints, the files it writes and its exit status for every kind of failure.
#
#   cli_test.sh QEXML WORK_DIR [RUNNER...]
#
# RUNNER runs a program of the target (wine for the Windows build).
set -u
QEXML=$(realpath "$1")
WORK=$2
shift 2
RUNNER=("$@")
# Arguments and file names with non-ASCII text reach a Windows program
# through the locale's encoding.
export LC_ALL=C.UTF-8

rm -rf "$WORK" && mkdir -p "$WORK" && cd "$WORK" || exit 1
failures=0

qexml() { "${RUNNER[@]}" "$QEXML" "$@"; }

fail() {
    echo "FAIL: qexml $1"
    shift
    printf '  %s\n' "$@"
    failures=$((failures + 1))
}

# expect RC STDOUT STDERR_REGEX ARGS...: the exit status and standard output
# exactly; standard error matches the regex, or is empty when it is ''.
expect() {
    local rc=$1 out=$2 err=$3
    shift 3
    qexml "$@" >stdout 2>stderr
    local got=$?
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

# expect_match RC STDOUT_REGEX ARGS...: for help texts.
expect_match() {
    local rc=$1 pattern=$2
    shift 2
    qexml "$@" >stdout 2>stderr
    local got=$?
    [ "$got" -eq "$rc" ] && grep -qE -- "$pattern" stdout && [ ! -s stderr ] ||
        fail "$*" "exit status $got (expected $rc)" "stdout: $(head -3 stdout)" "stderr: $(cat stderr)"
}

# same FILE BYTES: the file holds exactly these bytes.
same() {
    printf '%s' "$2" >expected
    cmp -s "$1" expected || fail "(file $1)" "holds: $(od -c "$1" | head -8)" "expected: $(od -c expected | head -8)"
}

fresh() {
    printf '%s' '<?xml version="1.0" encoding="UTF-8"?>
<catalog>
  <book id="b1" lang="de"><title>Müller &amp; Söhne</title><price>12</price></book>
  <book id="b2"><title>東京</title></book>
  <note/>
</catalog>' >doc.xml
    cp doc.xml doc.orig
}

fresh
printf '' >empty.xml
printf 'hello' >plain.txt
printf '<r a/>' >bad.xml
printf '%s' '<?xml version="1.0" encoding="UTF-8"?><r><a x="1"/><b>t</b></r>' >small.xml
printf '%s' '<?xml version="1.0" encoding="UTF-8"?><daten><straße ort="Zürich">grün</straße></daten>' >"données-東京.xml"
mkdir folder

small_text=$'<?xml version="1.0" encoding="UTF-8"?>\r\n<r>\r\n\t<a x="1"/>\r\n\t<b>t</b>\r\n</r>'

# ---- usage errors: 2 -------------------------------------------------------
expect 2 '' "missing command.*|Try 'qexml --help'"
expect 2 '' "unknown command 'frobnicate'" frobnicate
expect 2 '' "unknown option '--frobnicate'" --frobnicate
expect 2 '' "unknown command 'nope'" help nope
expect 2 '' "missing operand" get doc.xml
expect 2 '' "extra operand 'more'" get doc.xml 'catalog\book' more
expect 2 '' "unknown option '--bogus'.*" get --bogus doc.xml 'catalog\book'
expect 2 '' "unknown option '-z'" count -z doc.xml
expect 2 '' "option '-a' needs a value" get doc.xml 'catalog\book' -a
expect 2 '' "option '--quiet' takes no value" check --quiet=yes doc.xml
expect 2 '' "the attribute name must not be empty" set --attr '' doc.xml 'catalog\book' v
expect 2 '' "an element name in PATH must not be empty" set --create doc.xml 'catalog\\x' v
expect 2 '' "path names the document itself" get doc.xml ''
expect 2 '' "Try 'qexml delete --help'" delete doc.xml ''
same doc.xml "$(cat doc.orig)"

# ---- files that do not load: 3 ---------------------------------------------
expect 3 '' "^qexml: missing\.xml: No such file or directory$" print missing.xml
expect 3 '' "^qexml: folder: Is a directory$" get folder 'a'
expect 3 '' "^qexml: empty\.xml: Empty file$" count empty.xml
expect 3 '' "^qexml: plain\.txt: No markup" print plain.txt
# The module's parse message is reported on standard error, not mixed
# into the output.
expect 3 '' "^qexml: bad\.xml: expected =$" print bad.xml
expect 3 '' "bad\.xml: expected =" set bad.xml 'r' v
same bad.xml '<r a/>'
expect 3 $'doc.xml: ok\nbad.xml: expected =\n' "^qexml: missing\.xml: No such file or directory$" \
    check doc.xml bad.xml missing.xml
expect 3 '' '' check --quiet bad.xml
expect 0 '' '' check -q doc.xml small.xml

# ---- paths and attributes that do not exist: 4 -----------------------------
expect 4 '' "^qexml: doc\.xml: no element at path 'catalog\\\\nothing'$" get doc.xml 'catalog\nothing'
# A forward slash is part of a name, and names are case-sensitive.
expect 4 '' "no element at path 'catalog/book'" get doc.xml 'catalog/book'
expect 4 '' "no element at path 'Catalog'" count doc.xml Catalog
expect 4 '' "the element at 'catalog\\\\book' has no attribute 'isbn'" get --attr isbn doc.xml 'catalog\book'
expect 4 '' "has no attribute 'isbn'" delete -a isbn doc.xml 'catalog\book'
expect 4 '' "no element at path 'catalog\\\\new'" set doc.xml 'catalog\new' v
expect 4 '' "no element at path" print doc.xml 'catalog\book\author'
same doc.xml "$(cat doc.orig)"

# ---- saves that fail: 5, and the file stays as it was ----------------------
expect 5 '' "^qexml: nowhere/out\.xml: cannot save" set -o nowhere/out.xml doc.xml 'catalog\note' x
expect 5 '' "^qexml: folder: cannot save" fmt --output folder small.xml
# Names that the markup cannot carry, and values that would not load again.
expect 5 '' "doc\.xml: not saved: the edited document would not load again \(expected =\)" \
    set --create doc.xml 'catalog\bad name' x
expect 5 '' "not saved: the edited document would not load again" set --attr 'a b' doc.xml 'catalog\note' x
same doc.xml "$(cat doc.orig)"
# A document without a declaration is saved in the ANSI code page, which
# holds ü but not 東京.
printf '%s' '<r><a>x</a></r>' >ansi.xml
expect 5 '' "ansi\.xml: not saved: the file's encoding cannot hold every character" set ansi.xml 'r\a' '東京?'
expect 5 '' "ansi\.xml: not saved: the markup or the file's encoding cannot carry the name" set -c ansi.xml 'r\名' x
same ansi.xml '<r><a>x</a></r>'
expect 0 '' '' set ansi.xml 'r\a' 'Zürich?'
expect 0 $'Zürich?\n' '' get ansi.xml 'r\a'

# ---- what works --------------------------------------------------------------
expect_match 0 '^qexml [0-9]+\.[0-9]+\.[0-9]+$' --version
expect_match 0 '^Exit status:' --help
expect_match 0 '^  5  the document was not saved$' help
expect_match 0 '^usage: qexml get ' get --help
expect_match 0 '^usage: qexml set ' help set
expect_match 0 '^usage: qexml fmt ' fmt -h small.xml

expect 0 $'Müller &amp; Söhne\n' '' get doc.xml 'catalog\book\title'
expect 0 $'b1\n' '' get --attr id doc.xml 'catalog\book'
expect 0 $'de\n' '' get --attr=lang doc.xml 'catalog\book'
expect 0 $'b1\n' '' get doc.xml -aid 'catalog\book'
expect 0 $'\n' '' get doc.xml 'catalog\note'
expect 0 $'12\n' '' get doc.xml 'catalog\book\price\'
expect 0 $'1\n' '' count doc.xml
expect 0 $'3\n' '' count doc.xml catalog
expect 0 $'2\n' '' count -n book doc.xml catalog
expect 0 $'0\n' '' count --name=title doc.xml catalog
expect 0 $'<price>12</price>\r\n' '' print doc.xml 'catalog\book\price'
expect 0 "$small_text"$'\r\n\r\n' '' print small.xml
expect 0 $'small.xml: ok\n' '' check small.xml

# Non-ASCII file names, paths and values.
expect 0 $'grün\n' '' get "données-東京.xml" 'daten\straße'
expect 0 $'Zürich\n' '' get -a ort "données-東京.xml" 'daten\straße'
expect 0 '' '' set -a größe "données-東京.xml" 'daten\straße' '東京 ∑'
expect 0 $'東京 ∑\n' '' get -a größe "données-東京.xml" 'daten\straße'
expect 0 '' '' set -c "données-東京.xml" 'daten\städte\名前' 'Ōsaka'
expect 0 $'Ōsaka\n' '' get "données-東京.xml" 'daten\städte\名前'

# Editing saves in place.
expect 0 '' '' set doc.xml 'catalog\note' 'hello'
expect 0 $'hello\n' '' get doc.xml 'catalog\note'
expect 0 '' '' set doc.xml 'catalog\note' -- '-5'
expect 0 $'-5\n' '' get doc.xml 'catalog\note'
expect 0 '' '' set --create doc.xml 'catalog\extra\deep' 'x'
expect 0 $'x\n' '' get doc.xml 'catalog\extra\deep'
expect 0 $'4\n' '' count doc.xml catalog
expect 0 '' '' set -a lang doc.xml 'catalog\book' en
expect 0 $'en\n' '' get -a lang doc.xml 'catalog\book'
expect 0 '' '' delete --attr lang doc.xml 'catalog\book'
expect 4 '' "has no attribute 'lang'" get -a lang doc.xml 'catalog\book'
expect 0 '' '' delete doc.xml 'catalog\book'
expect 0 $'1\n' '' count -n book doc.xml catalog
expect 0 $'b2\n' '' get -a id doc.xml 'catalog\book'

# --output leaves the input as it was; fmt writes the module's layout.
fresh
expect 0 '' '' set -o edited.xml doc.xml 'catalog\note' 'n'
same doc.xml "$(cat doc.orig)"
expect 0 $'n\n' '' get edited.xml 'catalog\note'
expect 0 '' '' fmt -o formatted.xml small.xml
same formatted.xml "$small_text"
expect 0 '' '' fmt small.xml
same small.xml "$small_text"

# ---- the module cannot be loaded: 1 ------------------------------------------
mkdir alone && cp "$QEXML" alone/
(cd alone && "${RUNNER[@]}" "./$(basename "$QEXML")" count ../doc.xml >stdout 2>stderr; echo $? >rc)
[ "$(cat alone/rc)" = 1 ] && grep -q "cannot load the qexml3 module" alone/stderr ||
    fail "count (without the module)" "exit status $(cat alone/rc)" "stderr: $(cat alone/stderr)"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all checks passed"
