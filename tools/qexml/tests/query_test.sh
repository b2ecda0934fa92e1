#!/usr/bin/env bash
# qexml's paths in XPath: each example of the PATH table of docs/qexml.md and
# each of its everyday tasks, run as shown; what the commands select checked
# against libxml2's XPath (xmllint) on documents that nest; and the edits
# and refusals that come with the new paths.
#
#   query_test.sh SOURCE_DIR QEXML WORK_DIR [RUNNER...]
#
# RUNNER runs a program of the target (wine for the Windows build).
set -u
source "$(dirname "$(realpath "$0")")/expect.sh"
SOURCE=$1
QEXML=$(realpath "$2")
WORK=$3
shift 3
RUNNER=("$@")
export LC_ALL=C.UTF-8
DOC=$SOURCE/docs/qexml.md

rm -rf "$WORK" && mkdir -p "$WORK" && cd "$WORK" || exit 1

# Output with the CR of CR LF line breaks dropped: Windows programs write them.
# A program that the runner could not start is started once more, without a
# note: what this prints is what the checks compare.
qexml() {
    "${RUNNER[@]}" "$QEXML" "$@" >raw.out
    local status=$?
    if not_started "$status" raw.out; then
        "${RUNNER[@]}" "$QEXML" "$@" >raw.out
        status=$?
    fi
    tr -d '\r' <raw.out
    return $status
}

# expect_lines RC LINES STDERR_REGEX ARGS...: as expect, for output whose
# lines end in line breaks (LINES without the last one).
expect_lines() {
    local rc=$1 lines=$2
    shift 2
    expect "$rc" "${lines:+$lines$'\n'}" "$@"
}

# ---- the PATH table of docs/qexml.md, over examples/sample.xml -------------
cp "$SOURCE/examples/sample.xml" sample.xml
rows=0
while IFS= read -r row; do
    # | `PATH` | what it selects | `value`, `value` or status N |
    path=$(printf '%s' "$row" | sed -E 's/^\| `([^`]*)` \|.*$/\1/')
    printed=$(printf '%s' "$row" | sed -E 's/^.*\| ([^|]*) \|$/\1/')
    path=${path//\\|/|}
    rows=$((rows + 1))
    if [[ "$printed" =~ ^status\ ([0-9]) ]]; then
        qexml get --all sample.xml "$path" >stdout 2>stderr
        got=$?
        [ "$got" -eq "${BASH_REMATCH[1]}" ] || fail "table row $path" "exit status $got, expected ${BASH_REMATCH[1]}"
        continue
    fi
    expected=$(printf '%s' "$printed" | sed -E 's/^`//; s/`$//; s/`, `/\n/g')
    actual=$(qexml get --all sample.xml "$path" 2>&1)
    [ "$actual" = "$expected" ] || fail "table row $path" "prints: $actual" "the table says: $expected"
    # What libxml2 selects with the same XPath: as many nodes.
    if [[ "$path" != *\\* ]]; then
        count=$(xmllint --xpath "count($path)" sample.xml 2>&1)
        [ "$count" = "$(printf '%s\n' "$expected" | wc -l)" ] ||
            fail "table row $path" "xmllint counts $count, the table lists: $expected"
    fi
done < <(sed -n '/^<!-- paths:/,/^<!-- \/paths -->/p' "$DOC" | grep -E '^\| `')
[ "$rows" -ge 10 ] || fail "docs/qexml.md" "the PATH table has $rows examples"

# ---- the everyday tasks of docs/qexml.md, in order -------------------------
tasks=$(sed -n '/^<!-- tasks:/,/^<!-- \/tasks -->/p' "$DOC")
# The file that the tasks work on: the code block after "keyboards.xml:".
printf '%s\n' "$tasks" | sed -n '/^<!-- file keyboards.xml -->/,/^<!-- \/file -->/p' | sed -n 's/^    //p' \
    >keyboards.xml
[ -s keyboards.xml ] || fail "docs/qexml.md" "the tasks show no keyboards.xml"
command=''
expected=''
indent=''
steps=0
run_task() {
    [ -n "$command" ] || return 0
    steps=$((steps + 1))
    local actual
    actual=$(eval "${command#\$ }" 2>&1)
    [ "$actual" = "$expected" ] || fail "task: $command" "prints: $actual" "docs/qexml.md shows: $expected"
}
# A command is a line "$ qexml ..." of a code block; its output, the lines
# of the block after it, at the same indentation.
while IFS= read -r line; do
    if [[ "$line" =~ ^(\ +)\$\ qexml\  ]]; then
        run_task
        indent=${BASH_REMATCH[1]}
        command=${line#"$indent"}
        expected=''
    elif [ -n "$command" ] && [[ "$line" == "$indent"* ]]; then
        expected+=${expected:+$'\n'}${line#"$indent"}
    elif [ -n "$command" ] && [ -n "$line" ]; then
        run_task
        command=''
    fi
done < <(printf '%s\n' "$tasks" | sed '/^<!-- file/,/^<!-- \/file -->/d')
run_task
[ "$steps" -ge 12 ] || fail "docs/qexml.md" "the tasks show $steps commands"

# ---- document order and nesting, compared with libxml2 ---------------------
# Elements that hold their own kind, ids in document order.
printf '%s' '<?xml version="1.0" encoding="UTF-8"?>
<r id="r">
  <a id="a1"><b id="b1"/><a id="a2"><b id="b2"/><a id="a3"><b id="b3"/></a><b id="b4"/></a><b id="b5"/></a>
  <c id="c1"><a id="a4"><b id="b6"/></a><b id="b7"/><b id="b8"/></c>
  <b id="b9"/>
</r>' >nest.xml
for path in '//a' '//a//b' '//a/b' '//a/b[2]' '//b[1]' '/r/*' '//*' '//a/*[1]' '//c//a//b' "//a[b]/b" '//a//a' \
    '/r//b[@id]' '//*[@id="b4"]' 'r/a/a/a/b'; do
    ids=$(xmllint --xpath "$path/@id" nest.xml 2>/dev/null | grep -oE 'id="[^"]*"' | sed -E 's/id="(.*)"/\1/')
    expect_lines 0 "$ids" '' get --all nest.xml "$path/@id"
    expect_lines 0 "$(printf '%s\n' "$ids" | grep -c .)" '' count nest.xml "$path"
done
# The first match is the first in document order.
expect_lines 0 'b2' '' get nest.xml '//a/a/b/@id'
expect_lines 0 'b1' '' get --attr id nest.xml '//a//b'

# ---- predicates: values with references, quotes, several predicates --------
printf '%s' '<?xml version="1.0" encoding="UTF-8"?>
<shop>
  <item sku="a&amp;b" kind="tool"><name>Hammer &amp; nails</name><tag>x</tag><tag>sale</tag></item>
  <item sku="it&apos;s" kind="toy"><name>Ball</name></item>
  <item kind="tool"><name>Saw</name><details><size>L</size></details></item>
</shop>' >shop.xml
expect_lines 0 'tool' '' get shop.xml "//item[@sku='a&b']/@kind"
expect_lines 0 'Ball' '' get shop.xml "//item[@sku=\"it's\"]/name"
expect_lines 0 'Hammer & nails' '' get shop.xml "//item[name='Hammer & nails']/name"
expect_lines 0 'Hammer &amp; nails' '' get --raw shop.xml "//item[tag='sale']/name"
expect_lines 0 'Saw' '' get shop.xml "//item[details/size='L']/name"
expect_lines 0 'Saw' '' get shop.xml "//item[@kind='tool'][2]/name"
expect_lines 4 '' "no element at path" get shop.xml "/shop/item[@kind='tool'][nothere]"
expect_lines 0 '2' '' count shop.xml "//item[@sku]"
expect_lines 4 '' "no element at path" get shop.xml "//item[@kind='car']"

# ---- editing every match ----------------------------------------------------
cp shop.xml edit.xml
expect_lines 0 '' '' set --all edit.xml "//item[@kind='tool']/@kind" hardware
expect_lines 0 $'hardware\ntoy\nhardware' '' get --all edit.xml '//item/@kind'
expect_lines 0 '' '' set edit.xml '//name' First
expect_lines 0 $'First\nBall\nSaw' '' get --all edit.xml '//name'
expect_lines 0 '' '' delete --all edit.xml '//tag'
expect_lines 0 '0' '' count edit.xml '//tag'
expect_lines 0 '' '' delete --all --attr sku edit.xml '//item'
expect_lines 0 '0' '' count edit.xml '//item/@sku'
# Elements inside others that go: deleted with them, once.
cp nest.xml del.xml
expect_lines 0 '' '' delete --all del.xml '//a'
expect_lines 0 $'c1\nb7\nb8\nb9' '' get --all del.xml '/r//*/@id'

# ---- add, insert, set --create ----------------------------------------------
printf '%s' '<?xml version="1.0" encoding="UTF-8"?><list><e id="1"/><e id="2"/></list>' >list.xml
expect_lines 0 '' '' insert --before list.xml "//e[@id='2']" "e[@id='1.5']" 'half'
expect_lines 0 '' '' insert --after list.xml '/list/e[3]' "e[@id='3'][@x=\"a'b\"]"
expect_lines 0 '' '' add list.xml /list e last
expect_lines 0 '' '' add --all list.xml '//e[@id]' sub
expect_lines 0 $'1\n1.5\n2\n3' '' get --all list.xml '//e/@id'
expect_lines 0 $'half\nlast' '' get --all list.xml '/list/e/text()'
expect_lines 0 "a'b" '' get list.xml "//e[@id='3']/@x"
expect_lines 0 '4' '' count list.xml '//e/sub'
expect_lines 0 '' '' set --create list.xml "/list/group[@name='g1'][@kind='k']/e[@id='9']/@y" 'z'
expect_lines 0 'k' '' get list.xml "//group[@name='g1']/@kind"
expect_lines 0 'z' '' get list.xml "/list/group/e[@id='9']/@y"
# An existing element is not made again: the second run changes the value.
expect_lines 0 '' '' set --create list.xml "/list/group[@name='g1']/e[@id='9']/@y" 'w'
expect_lines 0 '1' '' count list.xml '//group'
expect_lines 0 'w' '' get list.xml '//e[@id="9"]/@y'
# The next one of a name with [n], after the longest part that exists.
expect_lines 0 '' '' set --create list.xml '/list/group/e[2]' 'second'
expect_lines 0 'second' '' get list.xml '/list/group/e[2]'
expect_lines 4 '' "makes \\[n\\] only as the next element" set --create list.xml '/list/group/e[5]' x
expect_lines 4 '' "makes no element for a step after '//'" set --create list.xml '//nothing' x
expect_lines 4 '' "makes no second one" set --create list.xml '/other/e' x
expect_lines 4 '' "takes no other predicate" set --create list.xml "/list/f[g='h']" x
expect_lines 5 '' "the value of @a holds U\\+0009, which a load of an attribute value reads back as a space" \
    set --create list.xml "/list/f[@a='x$(printf '\t')y']" x
# The new element is checked in the saved file, as set checks its value.
expect_lines 5 '' "not saved: the text holds U\\+0001" add list.xml /list e $'\x01'
expect_lines 2 '' "root element has no place beside it" insert --after list.xml /list e
expect_lines 2 '' "insert takes one of --before and --after" insert list.xml /list/e e
expect_lines 2 '' "insert takes one of --before and --after" insert --before --after list.xml /list/e e
expect_lines 2 '' "in the name of a new element, which takes \\[@a='v'\\] only" add list.xml /list 'e[2]'
expect_lines 2 '' "'name' in the name of a new element" add list.xml /list 'bad name'
expect_lines 2 '' "add takes the path of an element, without a last step @id" add list.xml /list/@id e
expect_lines 4 '' "no element at path '/nothing'" add list.xml /nothing e

# ---- refusals and the hint ---------------------------------------------------
expect_lines 2 '' "mixes the module form, whose steps are separated by backslashes, with XPath: write 'library\\\\book\\\\title' or '/library/book/title'" \
    get sample.xml 'library\book/title'
expect_lines 2 '' "'last\\(\\)' is outside the XPath subset that qexml reads: location paths" get sample.xml '//book[last()]'
expect_lines 2 '' "--attr and a path that ends in @NAME or text\\(\\) name two targets" get --attr id sample.xml '//book/@id'
expect_lines 2 '' "--name counts the children of a PATH of the module form" count --name book sample.xml '/library'
expect_lines 2 '' "print takes the path of an element, without a last step text\\(\\)" print sample.xml '//title/text()'
expect_lines 2 '' "delete takes an element or an attribute, not text\\(\\)" delete sample.xml '//title/text()'
expect_lines 2 '' "the path names the document itself" get sample.xml /
expect_lines 4 '' "the element at '//book' has no attribute 'isbn'" get --attr isbn sample.xml '//book'
expect_lines 4 '' "no text at path '//book/text\\(\\)'" get sample.xml '//book/text()'
# The module form and a single name keep their meaning: count counts children.
expect_lines 0 '3' '' count sample.xml library
expect_lines 0 '1' '' count sample.xml /library
expect_lines 0 '3' '' count sample.xml 'library/*'
# print --all: each element's markup.
expect_lines 0 $'<title>War and Peace</title>\n<title>Don Quijote</title>\n<title>源氏物語</title>' '' \
    print --all sample.xml '//book/title'
expect_lines 0 '<title>Don Quijote</title>' '' print sample.xml '//book[2]/title'

finish "all query checks passed ($rows table rows, $steps tasks)"
