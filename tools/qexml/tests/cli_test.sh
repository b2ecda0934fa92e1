#!/usr/bin/env bash
# Runs qexml as a user would, over small documents, and checks what it
# prints, the files it writes and its exit status for every kind of failure.
#
#   cli_test.sh QEXML WORK_DIR [RUNNER...]
#
# RUNNER runs a program of the target (wine for the Windows build).
set -u
source "$(dirname "$(realpath "$0")")/expect.sh"
QEXML=$(realpath "$1")
WORK=$2
shift 2
RUNNER=("$@")
# Arguments and file names with non-ASCII text reach a Windows program
# through the locale's encoding.
export LC_ALL=C.UTF-8

rm -rf "$WORK" && mkdir -p "$WORK" && cd "$WORK" || exit 1

qexml() { "${RUNNER[@]}" "$QEXML" "$@"; }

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
expect 3 '' "^qexml: plain\.txt:1:1: expected <" print plain.txt
# The module's parse message is reported on standard error, not mixed
# into the output.
expect 3 '' "^qexml: bad\.xml:1:5: expected =$" print bad.xml
expect 3 '' "bad\.xml:1:5: expected =" set bad.xml 'r' v
same bad.xml '<r a/>'
expect 3 $'doc.xml: loads (UTF-8)\nbad.xml:1:5: expected =\n' "^qexml: missing\.xml: No such file or directory$" \
    check doc.xml bad.xml missing.xml
expect 3 '' '' check --quiet bad.xml
expect 0 '' '' check -q doc.xml small.xml

# check says what it checked; --strict runs the module's strict checks.
while IFS='|' read -r text message; do
    printf '%s' "$text" >strict.xml
    expect 0 $'strict.xml: loads (UTF-8)\n' '' check strict.xml
    expect 3 "strict.xml:$message"$'\n' '' check --strict strict.xml
done <<'CASES'
<a><b>t</c></a>|1:10: end tag does not match start tag
<a x="1" x="2"/>|1:10: duplicate attribute
<a/><b/>|1:5: more than one root element
<a x="<"/>|1:7: < in attribute value
<a>&</a>|1:4: invalid reference
<1a/>|1:2: invalid element name
CASES
# Text before the root is no part of an XML document: a check refuses it.
printf '%s' 'x<a/>' >strict.xml
expect 3 $'strict.xml:1:1: expected <\n' '' check strict.xml
expect 3 $'strict.xml:1:1: text outside the root element\n' '' check --strict strict.xml
expect 0 $'small.xml: well-formed (UTF-8)\n' '' check -s small.xml
expect 2 '' "--strict checks through the module's options" check --strict --plain small.xml
# Undeclared UTF-8 that is not well-formed (a surrogate) would pass in the
# ANSI code page: --strict does not read it so.
printf '<doc>\xed\xa0\x80</doc>' >surrogate.xml
expect 3 $'surrogate.xml:1:6: invalid UTF-8 byte\n' '' check --strict surrogate.xml
expect 2 '' "--strict checks by XML's encoding rules, which --ansi leaves out" check --strict --ansi surrogate.xml

# A NUL character ends the module's reading of a file: strict checks refuse
# it, and no command writes the file back without what follows it.
printf '<r/>\0<!-- after -->' >zero.xml
printf '<\0r\0/\0>\0\0\0<\0!\0-\0-\0-\0-\0>\0' >zero16.xml
cp zero.xml zero.orig && cp zero16.xml zero16.orig
expect 3 $'zero.xml:1:5: NUL character\n' '' check zero.xml
expect 3 $'zero.xml:1:5: NUL character\n' '' check --strict zero.xml
expect 0 $'zero.xml: loads (Windows-1252)\n' '' check --ansi zero.xml
# UTF-16 without a byte-order mark that does not begin "<?" is not UTF-16.
expect 3 $'zero16.xml:1:2: NUL character\n' '' check --strict zero16.xml
expect 3 '' "^qexml: zero\.xml:1:5: NUL character" fmt -i zero.xml
expect 5 '' "^qexml: zero\.xml: not saved: the file holds a NUL character \(byte 4\)" fmt --ansi -i zero.xml
expect 3 '' "^qexml: zero16\.xml:1:2: NUL character" set zero16.xml r v
expect 5 '' "^qexml: zero16\.xml: not saved: the file holds a NUL character \(byte 8\)" set --ansi zero16.xml r v
cmp -s zero.xml zero.orig || fail "(file zero.xml)" "changed"
cmp -s zero16.xml zero16.orig || fail "(file zero16.xml)" "changed"

# The DOCTYPE ends where XML ends it: a quote in a comment of the internal
# subset ends nothing, and an entity's value may hold "]>".
printf '<!DOCTYPE r [<!-- it'"'"'s -->]><r encoding="UTF-8">\xE9</r>' >doctype.xml
expect 3 $'doctype.xml:1:49: invalid UTF-8 byte\n' '' check doctype.xml
expect 3 '' "^qexml: doctype\.xml:1:49: invalid UTF-8 byte" set doctype.xml r v
expect 0 $'doctype.xml: loads (UTF-8)\n' '' check --ansi doctype.xml
expect 5 '' "not saved: the file declares UTF-8 but holds bytes that are not UTF-8" set --ansi doctype.xml r v
printf '%s' '<!DOCTYPE r [<!ENTITY x "]><r>fake</r><!--">]><r>real</r><!---->' >fake.xml
expect 0 $'real\n' '' get fake.xml r
expect 0 $'fake.xml: well-formed (UTF-8)\n' '' check --strict fake.xml

# ---- paths and attributes that do not exist: 4 -----------------------------
expect 4 '' "^qexml: doc\.xml: no element at path 'catalog\\\\nothing'$" get doc.xml 'catalog\nothing'
# A forward slash makes the path XPath (see query_test.sh), and names are
# case-sensitive.
expect 4 '' "no element at path 'catalog/Book'" get doc.xml 'catalog/Book'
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
# A document that declares windows-1252 holds ü, and 東京 as character
# references; a name that it cannot hold is refused.
printf '%s' '<?xml version="1.0" encoding="windows-1252"?><r><a>x</a></r>' >ansi.xml
cp ansi.xml ansi.orig
expect 5 '' "ansi\.xml: not saved: the document cannot be written in the file's encoding \(windows-1252\)" \
    set -c ansi.xml 'r\名' x
same ansi.xml "$(cat ansi.orig)"
expect 0 '' '' set ansi.xml 'r\a' '東京?'
same ansi.xml $'<?xml version="1.0" encoding="windows-1252"?><r><a>&#x6771;&#x4EAC;?</a></r>'
expect 0 $'東京?\n' '' get ansi.xml 'r\a'
expect 0 '' '' set ansi.xml 'r\a' 'Zürich?'
expect 0 $'Zürich?\n' '' get ansi.xml 'r\a'

# ---- what works --------------------------------------------------------------
expect_match 0 '^qexml [0-9]+\.[0-9]+\.[0-9]+$' --version
expect_match 0 '^module qexml3 [0-9]+\.[0-9]+\.[0-9]+: .*(libqexml3\.so\.[0-9.]+|qexml3\.dll)$' --version
expect_match 0 '^Exit status:' --help
expect_match 0 '^  5  the document was not saved$' help
expect_match 0 '^usage: qexml get ' get --help
expect_match 0 '^usage: qexml set ' help set
expect_match 0 '^usage: qexml fmt ' fmt -h small.xml

expect 0 $'Müller & Söhne\n' '' get doc.xml 'catalog\book\title'
expect 0 $'Müller &amp; Söhne\n' '' get --raw doc.xml 'catalog\book\title'
# set takes text: what it is given is what get prints.
for value in "it's" 'AT&T' 'a<b' '&lt;' ']]>'; do
    expect 0 '' '' set -o text.xml doc.xml 'catalog\note' "$value"
    expect 0 "$value"$'\n' '' get text.xml 'catalog\note'
    expect 0 '' '' set -a v -o text.xml doc.xml 'catalog\note' "$value"
    expect 0 "$value"$'\n' '' get -a v text.xml 'catalog\note'
done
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
expect 0 $'small.xml: loads (UTF-8)\n' '' check small.xml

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

# --output leaves the input as it was; fmt prints the module's layout, and
# writes it with --output or --in-place.
fresh
expect 0 '' '' set -o edited.xml doc.xml 'catalog\note' 'n'
same doc.xml "$(cat doc.orig)"
expect 0 $'n\n' '' get edited.xml 'catalog\note'
cp small.xml small.orig
expect 0 "$small_text" '' fmt small.xml
expect 0 "$small_text" '' fmt -o - small.xml
same small.xml "$(cat small.orig)"
expect 0 '' '' fmt -o formatted.xml small.xml
same formatted.xml "$small_text"
expect 0 '' '' fmt -i small.xml
same small.xml "$small_text"
expect 2 '' "exclude each other" fmt -i -o x.xml small.xml
expect 2 '' "--in-place needs a FILE" fmt --in-place -

# ---- a set means what it says: the saved file gives back VALUE exactly --------
# Each case: the file, the edit, the cause named. The file stays as it was.
printf '%s' '<?xml version="1.0" encoding="ISO-8859-1"?><r><a>x</a></r>' >latin1.xml
printf '%s' '<?xml version="1.0" encoding="US-ASCII"?><r><a>x</a></r>' >ascii.xml
printf '%s' '<?xml version="1.0" encoding="UTF-8"?><r><a><![CDATA[old]]></a><b>x</b></r>' >cdata.xml
while IFS='|' read -r file path value cause; do
    cp "$file" before.xml
    expect 5 '' "^qexml: $file: not saved: .*$cause" set "$file" "$path" "$value"
    same "$file" "$(cat before.xml)"
done <<'CASES'
cdata.xml|r\a|new|the element's text is a CDATA section
CASES
# A character that the file's encoding lacks is written as a reference.
expect 0 '' '' set -o latin1.out latin1.xml 'r\a' '5 €'
same latin1.out $'<?xml version="1.0" encoding="ISO-8859-1"?><r><a>5 &#x20AC;</a></r>'
expect 0 $'5 €\n' '' get latin1.out 'r\a'
# A value that no file can give back is refused before anything is written.
printf '%s' '<?xml version="1.0" encoding="UTF-8"?><r><a>x</a></r>' >chars.xml
cp chars.xml before.xml
while IFS='|' read -r option value cause; do
    value=$(printf '%b' "$value")
    expect 5 '' "^qexml: chars\.xml: not saved: $cause" set $option chars.xml 'r\a' "$value"
    same chars.xml "$(cat before.xml)"
done <<'CASES'
|a\001b|the text holds U\+0001, a character that XML does not allow$
|a\037|the text holds U\+001F, a character that XML does not allow$
|a\xef\xbf\xbf|the text holds U\+FFFF, a character that XML does not allow$
-ak|a\001|the value holds U\+0001, a character that XML does not allow$
CASES
expect 5 '' "^qexml: chars\.xml: not saved: the attribute name holds U\+0001" set -a $'k\001' chars.xml 'r\a' x
expect 5 '' "^qexml: chars\.xml: not saved: PATH holds U\+0001" set -c chars.xml $'r\\n\001' x
# On Linux a byte that does not decode as UTF-8 becomes an unpaired surrogate.
if [ ${#RUNNER[@]} -eq 0 ]; then
    expect 5 '' "^qexml: chars\.xml: not saved: the text holds U\+DCFF, half of a surrogate pair" \
        set chars.xml 'r\a' $'a\xffb'
    same chars.xml "$(cat before.xml)"
fi
# A CR, and TAB and LF in an attribute value, are written as references,
# which a load gives back.
expect 0 '' '' set -o refs.xml chars.xml 'r\a' $'a\rb'
expect 0 $'a\rb\n' '' get refs.xml 'r\a'
expect 0 '' '' set -a k -o refs.xml chars.xml 'r\a' $'a\tb\nc'
expect 0 $'a\tb\nc\n' '' get -a k refs.xml 'r\a'
# TAB and LF stay what they are in a text.
expect 0 '' '' set chars.xml 'r\a' $'a\tb\nc'
expect 0 $'a\tb\nc\n' '' get chars.xml 'r\a'
# Mixed content: the first run of text is the layout before a child element,
# which get passes over as --plain does, and which set does not replace.
printf '<r><p>\n  <b>x</b> hello &lt; "q"</p><q>\n  <b>y</b>\n</q></r>' >mixed.xml
cp mixed.xml before.xml
expect 0 $' hello < "q"\n' '' get mixed.xml 'r\p'
expect 0 $' hello < "q"\n' '' get --plain mixed.xml 'r\p'
expect 0 $' hello &lt; "q"\n' '' get --raw mixed.xml 'r\p'
expect 0 $'\n' '' get mixed.xml 'r\q'
expect 5 '' "^qexml: mixed\.xml: not saved: the element holds mixed content" set mixed.xml 'r\p' NEW
same mixed.xml "$(cat before.xml)"
# The attributes of such an element are set as any other.
expect 0 '' '' set -a k mixed.xml 'r\p' v
expect 0 $'v\n' '' get -a k mixed.xml 'r\p'
# (The text that the edit did not touch is saved as the file had it.)
expect 0 $' hello < "q"\n' '' get mixed.xml 'r\p'
expect 0 $' hello &lt; "q"\n' '' get --raw mixed.xml 'r\p'
# A text of white space only is kept, its first character written as a
# reference, also as the fixed interfaces read.
expect 0 '' '' set --plain -o spaces.xml cdata.xml 'r\b' '   '
expect 0 $'   \n' '' get --plain spaces.xml 'r\b'
expect 0 '' '' set cdata.xml 'r\b' '   '
expect 0 $'   \n' '' get cdata.xml 'r\b'
expect 5 '' "ascii\.xml: not saved: the document cannot be written in the file's encoding" set -a 'ö' ascii.xml 'r\a' x
# What can be stored is: attribute values keep their white space, and an
# empty text is an empty text.
expect 0 '' '' set -a v latin1.xml 'r\a' '  Zürich  '
expect 0 $'  Zürich  \n' '' get -a v latin1.xml 'r\a'
expect 0 '' '' set cdata.xml 'r\b' ''
expect 0 $'\n' '' get cdata.xml 'r\b'

# ---- editing keeps what the file holds; --plain reads as the fixed interfaces -
printf '%s\r\n' '<?xml version="1.0" encoding="UTF-8"?>' '<!DOCTYPE r [ <!ENTITY e "é"> ]>' '<!-- top -->' \
    '<?pi data?>' '<r>' $'\t<!-- inner -->' $'\t<p>Hello <b>world</b>, &e;!</p>' $'\t<a>1</a>' '</r>' >kept.xml
printf '%s' '<!-- after -->' >>kept.xml
sed 's/<a>1</<a>2</' kept.xml >kept.expected
expect 0 '' '' set kept.xml 'r\a' 2
cmp -s kept.xml kept.expected || fail "(file kept.xml)" "holds: $(cat kept.xml)"
expect 0 "$(cat kept.expected)"$'\r\n\r\n' '' print kept.xml
expect 0 $'<p>Hello <b>world</b>, &e;!</p>\r\n' '' print kept.xml 'r\p'
expect 0 '' '' delete -o deleted.xml kept.xml 'r\a'
sed '/<a>2<\/a>/d' kept.expected >deleted.expected
cmp -s deleted.xml deleted.expected || fail "(file deleted.xml)" "holds: $(cat deleted.xml)"
expect 0 '' '' fmt -i kept.xml
cmp -s kept.xml kept.expected || fail "(file kept.xml after fmt -i)" "holds: $(cat kept.xml)"
expect 0 $'Hello \n' '' get kept.xml 'r\p'
plain=$'<?xml version="1.0" encoding="UTF-8"?>\r\n<r>\r\n\t<p>\r\n\t\tHello \r\n\t\t<b>world</b>\r\n\t\t, &e;!\r\n\t</p>\r\n\t<a>2</a>\r\n</r>'
expect 0 "$plain" '' fmt --plain kept.xml
expect 0 '' '' set --plain kept.xml 'r\a' 3
same kept.xml "${plain/<a>2</<a>3<}"

# Everything but the edit: indentation, quotes, spacing in tags, line endings
# and the missing last line break stay, and diff shows the edit's lines.
printf '%s\n' '<config  version = "2">' "  <item name='a' value='1'/>" "  <item name='b' value='2' />" \
    '  <empty></empty>' >form.xml
printf '%s' '</config>' >>form.xml
cp form.xml form.orig
changed() { diff "$1" "$2" | grep -c '^[<>]'; }
expect 0 '' '' set -a value form.xml "config/item[@name='b']" 'it"s'
[ "$(changed form.orig form.xml)" = 2 ] || fail "(file form.xml after set)" "$(diff form.orig form.xml)"
grep -q "  <item name='b' value='it&quot;s' />" form.xml || fail "(file form.xml after set)" "$(cat form.xml)"
expect 0 '' '' add form.xml config "item[@name='c']"
[ "$(changed form.orig form.xml)" = 3 ] || fail "(file form.xml after add)" "$(diff form.orig form.xml)"
grep -q "^  <item name=\"c\"/>\$" form.xml || fail "(file form.xml after add)" "$(cat form.xml)"
expect 0 '' '' delete form.xml "config/item[@name='c']"
expect 0 '' '' set -a value form.xml "config/item[@name='b']" 2
cmp -s form.xml form.orig || fail "(file form.xml after undoing)" "$(diff form.orig form.xml)"
expect 0 '' '' delete form.xml 'config\empty'
[ "$(changed form.orig form.xml)" = 1 ] || fail "(file form.xml after delete)" "$(diff form.orig form.xml)"
# fmt --keep gives the file's bytes; fmt lays it out anew.
expect 0 "$(cat form.orig)" '' fmt --keep form.orig
expect 0 '' '' fmt --keep -o kept-form.xml form.orig
cmp -s kept-form.xml form.orig || fail "(file kept-form.xml)" "$(diff form.orig kept-form.xml)"
expect 0 $'<config version="2">\r\n\t<item name="a" value="1"/>\r\n\t<item name="b" value="2"/>\r\n\t<empty/>\r\n</config>' \
    '' fmt form.orig

# ---- encodings: XML's rules ---------------------------------------------------
# A file that declares no encoding is UTF-8, and is saved as UTF-8 without a
# declaration added; --ansi reads it as the module's own rules do.
printf '%s' '<?xml version="1.0"?><r><a>Zürich</a></r>' >undeclared.xml
printf '%s' '<r><a>Zürich</a></r>' >nodecl.xml
expect 0 $'Zürich\n' '' get undeclared.xml 'r\a'
expect 0 $'ZÃ¼rich\n' '' get --ansi undeclared.xml 'r\a'
expect 0 $'<?xml version="1.0"?>\r\n<r>\r\n\t<a>Zürich</a>\r\n</r>\r\n\r\n' '' print undeclared.xml
expect 0 $'<r>\r\n\t<a>Zürich</a>\r\n</r>\r\n\r\n' '' print nodecl.xml
expect 0 '' '' set undeclared.xml 'r\a' 'Köln'
same undeclared.xml $'<?xml version="1.0"?><r><a>Köln</a></r>'
expect 0 '' '' set nodecl.xml 'r\a' 'Köln'
same nodecl.xml $'<r><a>Köln</a></r>'
# A UTF-8 byte-order mark is read, and not written again.
printf '\xef\xbb\xbf<!-- c -->\n<!DOCTYPE r>\n<r>é</r>' >commented.xml
expect 0 $'<!-- c -->\r\n<!DOCTYPE r>\r\n<r>é</r>\r\n\r\n' '' print commented.xml
expect 0 '' '' set commented.xml r ü
same commented.xml $'\xef\xbb\xbf<!-- c -->\n<!DOCTYPE r>\n<r>ü</r>'
# A first line many pieces long prints whole, its characters intact where
# the pieces meet.
python3 -c "import sys; sys.stdout.write('<r>' + 'x\u00e9\u6771\U0001F600' * 100000 + '</r>')" >long-line.xml
python3 -c "import sys; sys.stdout.write('<r>' + 'x\u00e9\u6771\U0001F600' * 100000 + '</r>\r\n\r\n')" >long-line.expected
qexml print long-line.xml >stdout 2>stderr && cmp -s stdout long-line.expected && [ ! -s stderr ] ||
    fail "print long-line.xml" "stdout: $(head -c 100 stdout | od -c | head -3)" "stderr: $(cat stderr)"
# With --ansi, new characters are written in the ANSI code page.
printf '%s' '<r><a>x</a></r>' >plain.xml
expect 0 '' '' set plain.xml 'r\a' '東京'
same plain.xml $'<r><a>東京</a></r>'
printf '%s' '<r><a>x</a></r>' >plain.xml
expect 0 '' '' set --ansi plain.xml 'r\a' 'Zürich'
same plain.xml $'<r><a>Z\xfcrich</a></r>'
expect 5 '' "'東' \(U\+6771\) is not representable" set --ansi plain.xml 'r\a' '東京'
# A file that declares UTF-16 is written as UTF-16LE with its mark.
utf16() { printf '\xff\xfe'; printf '%s' "$1" | iconv -f UTF-8 -t UTF-16LE; }
utf16 '<?xml version="1.0" encoding="UTF-16"?><r><a>x</a></r>' >wide.xml
expect 0 $'<?xml version="1.0" encoding="UTF-16"?>\r\n<r>\r\n\t<a>x</a>\r\n</r>\r\n\r\n' '' print wide.xml
expect 0 '' '' set wide.xml 'r\a' 'Ōsaka 東京'
utf16 $'<?xml version="1.0" encoding="UTF-16"?><r><a>Ōsaka 東京</a></r>' >expected16
cmp -s wide.xml expected16 || fail "(file wide.xml)" "holds: $(od -c wide.xml | head -4)"
expect 0 $'Ōsaka 東京\n' '' get wide.xml 'r\a'
# "&amp;" in UTF-16 stays what it is.
utf16 '<?xml version="1.0" encoding="UNICODE"?><r><a>&amp;lt;</a><b/></r>' >amp16.xml
expect 0 '' '' set amp16.xml 'r\b' x
utf16 $'<?xml version="1.0" encoding="UNICODE"?><r><a>&amp;lt;</a><b>x</b></r>' >expected16
cmp -s amp16.xml expected16 || fail "(file amp16.xml)" "holds: $(od -c amp16.xml | head -4)"
expect 0 $'&lt;\n' '' get amp16.xml 'r\a'
# A file that declares UTF-8 but is not does not load.
printf '<?xml version="1.0" encoding="UTF-8"?><r><a>\xff</a><b/></r>' >broken8.xml
expect 3 '' '^qexml: broken8\.xml:1:45: invalid UTF-8 byte$' set broken8.xml 'r\b' x
# UTF-16BE is read by its mark.
printf '\xfe\xff\x00<\x00r\x00/\x00>' >be.xml
expect 0 $'<r/>\r\n\r\n' '' print be.xml
# Encodings that the module does not read, and bytes that are no text.
printf '\x00<\x00r\x00/\x00>' >be-nomark.xml
printf '\xff\xfe\x00\x00<\x00\x00\x00' >le32.xml
printf '\x00\x00\x00<\x00\x00\x00r' >be32.xml
printf '%s' '<?xml version="1.0" encoding="Shift_JIS"?><r>' >sjis.xml && printf '\x93\x8c</r>' >>sjis.xml
while IFS='|' read -r file message; do
    expect 3 '' "^qexml: $file:$message" print "$file"
done <<'CASES'
be-nomark.xml|1:1: NUL character
le32.xml|1:1: NUL character
be32.xml|1:1: NUL character
sjis.xml|1:31: encoding "Shift_JIS" is not supported
CASES

# ---- conventions --------------------------------------------------------------
# "-" is standard input, and standard output for OUT.
expect 0 $'<a>\r\n\t<b/>\r\n</a>\r\n\r\n' '' print - <<<'<a><b/></a>'
expect 0 $'x\n' '' get - 'a\b' <<<'<a><b>x</b></a>'
expect 0 $'-: loads (UTF-8)\n' '' check - <<<'<a/>'
expect 3 $'-:2:6: expected >\n' '' check - <<<$'<a>\n <b</a>'
expect 0 $'<a><b>y</b></a>\n' '' set - 'a\b' y <<<'<a><b>x</b></a>'
expect 0 $'<?xml version="1.0" encoding="UTF-8"?>\r\n<r>\r\n\t<a x="1"/>\r\n\t<b>y</b>\r\n</r>' '' \
    set -o - small.xml 'r\b' y
# Parse messages give the line and column in the file itself, also where the
# module was given a declaration that the file lacks.
printf '<r>\n  <a>é</a>\n  <b x="1" y></b>\n</r>' >lines.xml
expect 3 '' '^qexml: lines\.xml:3:13: expected =$' get lines.xml 'r\a'
printf '<r><b x></b>\n<a>é</a></r>' >line1.xml
expect 3 '' '^qexml: line1\.xml:1:8: expected =$' get line1.xml 'r\a'
expect 3 '' '^qexml: line1\.xml:1:8: expected =$' get --ansi line1.xml 'r\a'
printf '<?xml version="1.0"?><r><b x></b>\n<a>é</a></r>' >line1.xml
expect 3 '' '^qexml: line1\.xml:1:29: expected =$' get line1.xml 'r\a'
# An index picks the n-th element of a name, from 1.
printf '%s' '<?xml version="1.0" encoding="UTF-8"?><l><b><t>one</t></b><c/><b><t>two</t><t>deux</t></b></l>' >index.xml
expect 0 $'two\n' '' get index.xml 'l\b[2]\t'
expect 0 $'deux\n' '' get index.xml 'l\b[2]\t[2]'
expect 0 $'<t>deux</t>\r\n' '' print index.xml 'l\b[2]\t[2]'
expect 4 '' "no element at path 'l\\\\b\[3\]'" get index.xml 'l\b[3]'
expect 2 '' "the index in 'b\[0\]' must be a number of 1 or more" get index.xml 'l\b[0]'
expect 0 '' '' set -c index.xml 'l\b[3]\t' three
expect 0 $'three\n' '' get index.xml 'l\b[3]\t'
expect 4 '' "no element at path" set -c index.xml 'l\b[5]\t' five
expect 4 '' "no element at path 'other\\\\x'" set -c index.xml 'other\x' v
# Write errors on standard output are reported: status 6.
if [ -w /dev/full ]; then
    for command in "print doc.xml" "get doc.xml catalog\\book\\title" "count doc.xml" "check doc.xml" \
        "fmt doc.xml" "--help"; do
        # shellcheck disable=SC2086
        qexml $command >/dev/full 2>stderr
        rc=$?
        [ "$rc" -eq 6 ] && grep -q '^qexml: write error on standard output: ' stderr ||
            fail "$command >/dev/full" "exit status $rc" "stderr: $(cat stderr)"
    done
fi

# ---- no memory: a message and status 1, on Linux without a sanitizer -------
if [ ${#RUNNER[@]} -eq 0 ] && ! ldd "$QEXML" 2>/dev/null | grep -q 'lib[at]san'; then
    python3 -c 'import sys; sys.stdout.write("<r>" + "<a b=\"c\">text</a>" * 2000000 + "</r>")' >big.xml
    (ulimit -v 200000 && exec "$QEXML" count big.xml r) >stdout 2>stderr
    rc=$?
    [ "$rc" -eq 1 ] && grep -q 'out of memory' stderr || fail "count big.xml (200 MB)" "exit status $rc" "$(cat stderr)"
    rm -f big.xml
fi

# ---- file names as the system gives them ---------------------------------------
# Names of characters U+0080 to U+00FF, on both targets.
for name in 'ÿ.xml' 'café.xml' '€ü.xml'; do
    printf '%s' '<r><a>x</a></r>' >"$name"
    expect 0 '' '' set "$name" 'r\a' y
    same "$name" $'<r><a>y</a></r>'
done
# On Linux, names whose bytes 0x80 to 0xFF are not UTF-8 reach the file system
# unchanged, and two such names never meet.
if [ ${#RUNNER[@]} -eq 0 ]; then
    for name in $'\xff.xml' $'caf\xe9.xml' $'\x80\xfe\xc3.xml'; do
        printf '%s' '<r><a>x</a></r>' >"$name"
        expect 0 $'x\n' '' get "$name" 'r\a'
        expect 0 '' '' set "$name" 'r\a' y
        same "$name" $'<r><a>y</a></r>'
        expect 0 "$name: loads (UTF-8)"$'\n' '' check "$name"
    done
    expect 0 '' '' fmt -o $'\xfe.xml' $'\xff.xml'
    expect 0 '' '' fmt -o $'\xfd.xml' $'caf\xe9.xml'
    same $'\xfe.xml' $'<r>\r\n\t<a>y</a>\r\n</r>'
    same $'\xfd.xml' $'<r>\r\n\t<a>y</a>\r\n</r>'
    [ -e $'\xef\xbf\xbd.xml' ] && fail "fmt -o" "wrote a file named U+FFFD.xml"
    qexml print $'\xfc.xml' >stdout 2>stderr
    rc=$?
    [ "$rc" -eq 3 ] && printf 'qexml: \xfc.xml: No such file or directory\n' | cmp -s - stderr ||
        fail "print \\xfc.xml" "exit status $rc" "stderr: $(od -c stderr | head -3)"
fi

# ---- the module cannot be loaded: 1 ------------------------------------------
mkdir alone && cp "$QEXML" alone/
(cd alone && "${RUNNER[@]}" "./$(basename "$QEXML")" count ../doc.xml >stdout 2>stderr; echo $? >rc)
[ "$(cat alone/rc)" = 1 ] && grep -q "cannot load the qexml3 module" alone/stderr ||
    fail "count (without the module)" "exit status $(cat alone/rc)" "stderr: $(cat alone/stderr)"

finish
