#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/seed-*.

The documents are the test fixtures: the sample document of the examples
and the small cases that the host tests load, in each encoding that loading
tells apart. Run it again after
changing them; the fuzzers' own finds live beside the seeds under other
names and are not touched.
"""
import pathlib

HERE = pathlib.Path(__file__).resolve().parent
CORPUS = HERE / "corpus"

# Documents as text; each is written in the encodings below.
DOCUMENTS = {
    "plain": "<r a='1' b=\"2\"><a>t</a><b/><a x='y'>u<b/>v</a></r>",
    "declaration": '<?xml version="1.0" encoding="UTF-8"?><root><a x="1"/><b>x&lt;y</b><c t=\'say "hi"\'/></root>',
    "unicode": "<?xml version='1.0' encoding='UNICODE'?><r><x>\u00e9\u4e00</x></r>",
    "dropped": "<!-- c --><!DOCTYPE r [<!ELEMENT r ANY>]><?pi x?><r><!foo><a/></r>",
    "cdata": "<a><![CDATA[1<2]]></a>",
    "mixed": "<a>x<b/>y<!--c-->z</a>",
    "entities": "<a b='&amp;lt;'>x &amp; y &#233; &AMP;</a>",
    "closing": "<a></b>",
    "trailing": "<r/>x",
    "unclosed": "<r>",
    "no_equals": "<r a/>",
    "bare_value": "<r a=1/>",
    "encoding_on_root": "<r Encoding='UTF-8'>caf\u00e9</r>",
    "space_first": " <r/>",
    "whitespace": "<a>  </a><b> x </b>",
    "quotes": "<r a='\"' b=\"'\"/>",
    "path_names": "<r><a/><a><b/></a><x/></r>",
}

# Units that the 16-bit grammar treats by their two bytes.
WIDE_ONLY = {
    "wide_text_end": "<r>a\u3c00b</r>",
    "wide_value_end": "<r a='x\u2700y'/>",
    "wide_low_space": "<r>\u4e20</r>",
    "wide_cjk": "<r>\u4e00</r>",
}


def utf16(text, mark=False):
    return (b"\xff\xfe" if mark else b"") + text.encode("utf-16-le")


def write(target, name, data):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / ("seed-" + name)).write_bytes(data)


# Fixture files of the repository, loaded as they are.
FILES = {
    "sample": HERE.parent / "examples" / "sample.xml",
}


def load_seeds():
    # control bit 0: file road; bit 1: a used pool first.
    for name, path in FILES.items():
        write("load", name + ".file", b"\x01" + path.read_bytes())
        write("eight_bit", name + ".file", b"\x00" + path.read_bytes())
    for name, text in {**DOCUMENTS, **WIDE_ONLY}.items():
        write("load", name + ".string", b"\x00" + utf16(text))
        write("load", name + ".utf16", b"\x01" + utf16(text, mark=True))
    for name, text in DOCUMENTS.items():
        write("load", name + ".utf8", b"\x03" + b"\xef\xbb\xbf" + text.encode("utf-8"))
        write("load", name + ".ansi", b"\x01" + text.encode("cp1252", errors="replace"))
    write("load", "empty.file", b"\x01")
    write("load", "utf16be.file", b"\x01\xfe\xff" + "<r/>".encode("utf-16-be"))


def eight_bit_seeds():
    # bits 0-1 shape, bit 2 mark, bits 3-5 encoding, bit 6 encoding on the root.
    bodies = {
        "ascii": b"plain text",
        "utf8": "caf\u00e9 \u4e00 \u2200".encode("utf-8"),
        "ansi": "caf\u00e9 \u20ac".encode("cp1252"),
        "ill_formed": b"\xc3\x28 \xe2\x82 \xf0\x9f\x98",
        "text_end": "\u3c00".encode("utf-8"),
    }
    for name, body in bodies.items():
        for shape in range(4):
            for control in (shape, shape | 4, shape | (6 << 3), shape | 0x40 | (1 << 3)):
                write("eight_bit", f"{name}.{control:02x}", bytes([control]) + body)
    for name, text in DOCUMENTS.items():
        write("eight_bit", name + ".utf8", b"\x00" + text.encode("utf-8"))
        write("eight_bit", name + ".declared", b"\x05" + text.encode("utf-8"))


class Steps:
    """Encodes a sequence for the operations target, as it reads its input."""

    def __init__(self):
        self.data = bytearray()

    def op(self, code, tree=0):
        self.data.append(code if tree == 0 else 160 + code)
        return self

    def byte(self, value):
        self.data.append(value & 0xFF)
        return self

    def name(self, index):  # one of the target's recurring names
        return self.byte(index << 2)

    def units(self, text):
        raw = text.encode("utf-16-le")
        count = len(raw) // 2
        self.byte(1).byte(count - 1)
        self.data += raw
        return self

    def probe(self, value=7):
        return self.byte(value)


def operations_seeds():
    documents = 6
    for doc in range(documents):
        s = Steps()
        s.op(25).byte(1).byte(doc).probe()           # load one of the documents
        s.op(6).byte(0).byte(0).probe()              # first child of the document, by any name
        s.op(10).byte(1).name(0).probe()             # append below it
        s.op(21).byte(1).name(0).byte(1).units("v").probe()
        s.op(23).byte(1).byte(1).units("note").probe()
        s.op(26).byte(doc % 4).probe()               # save
        s.op(24).byte(doc % 4).probe()               # load it again
        s.op(37, tree=1).byte(0).probe()             # the other tree copies this one
        s.op(30).byte(1).byte(3).byte(0).probe()     # text with a truncating probe
        write("operations", f"document{doc}", bytes(s.data))

    s = Steps()
    s.op(5).byte(0).units("x\\y\\z").byte(1).probe()  # create a path
    s.op(5).byte(0).units("x\\y").byte(0).probe()     # find part of it
    s.op(8).byte(1).name(1).probe()                   # insert after, before
    s.op(9).byte(1).name(2).probe()
    s.op(11).byte(2).probe()                          # delete
    s.op(38).byte(1).probe()
    s.op(32, tree=1).byte(0).byte(0).byte(1).byte(1).probe()
    s.op(36).probe()                                  # replace tree 0
    s.op(19, tree=1).byte(1).units("renamed").probe()
    s.op(22, tree=1).byte(1).name(0).byte(0xFF).byte(0xFF).byte(0xFF).byte(0x7F).probe()
    write("operations", "paths-and-edits", bytes(s.data))

    s = Steps()
    for code in (0, 1, 1, 2, 3, 27, 29, 31, 33, 17, 13, 12, 18, 14, 15, 16, 28, 34, 4, 7):
        s.op(code).byte(1).byte(1).byte(1).byte(1).probe()
    write("operations", "every-slot", bytes(s.data))


# Documents for the read options: kept markup, text layout, strict rules.
OPTION_DOCUMENTS = {
    "prolog": "<?xml version=\"1.0\"?>\n<!-- head -->\n<!DOCTYPE r [\n<!ELEMENT r ANY>\n]>\n<?app do  this?>\n"
              "<r>\n<!--in-->\n<a/>\n<?pi?>\n</r>\n<!--tail-->",
    "layout": "<r>\n  <p>Hello <b>big</b>\n  world</p>\n  <q> </q>\n  <e>\n    <f/>\n  </e>\n"
              "<c>\n<![CDATA[x]]>\n</c><d><b/><![CDATA[y]]><i/></d></r>",
    "strict": "<r xmlns:p='u' p:a='1' b=\"&lt;&#233;&#x20AC;\">t &amp; <p:c/><a></b><x y='1' y='2'/></r>",
    "strict_more": "<r a='<' b='&x'>&#x;<1/></r><s/>",
}


def options_seeds():
    for name, text in OPTION_DOCUMENTS.items():
        for control in (0x0F, 0x10, 0x1F):
            write("options", f"{name}.string.{control:02x}", bytes([control]) + utf16(text))
            write("options", f"{name}.utf8.{control:02x}", bytes([control | 0x20]) + text.encode("utf-8"))


# Files of many forms for the kept form, each saved unchanged and after edits.
FORM_DOCUMENTS = {
    "quotes": b"<a x='1' y = \"2\"\tz\n=\n'3'/>",
    "empty_forms": b"<r><a/><b /><c></c><d\n/></r>",
    "indented_crlf": b"<?xml version='1.0'?>\r\n<r>\r\n  <a k='v'>t</a>\r\n  <b/>\r\n</r>\r\n",
    "mixed": b"<p>Some <b>bold</b> and\n  <i>it</i> text.<!-- c --><?pi x?><![CDATA[<x>]]></p>\n",
    "doctype": b"<!DOCTYPE r [\n<!ENTITY e 'v'>\n]>\n<r>&e;&amp;&#65;<s>\n</s></r>",
    "bom_utf8": b"\xef\xbb\xbf<?xml version='1.0' encoding='UTF-8'?>\n<r>\xc3\xa9</r>",
    "utf16": b"\xff\xfe" + "<r>\n\t<a>&amp;</a>\n</r>".encode("utf-16-le"),
    "latin1": b"<?xml version='1.0' encoding='ISO-8859-1'?><r a='\xe9'>\n <b/>\n</r>",
}


def form_seeds():
    # control bit 0: XML's encoding rules; bits 1-3: the number of edits.
    for name, data in FORM_DOCUMENTS.items():
        write("form", name + ".unchanged", b"\x00" + data)
        write("form", name + ".xml.unchanged", b"\x01" + data)
        edits = bytes([0, 1, 2, 3, 1, 1, 6, 2, 0, 5, 0, 3])
        write("form", name + ".edits", bytes([4 << 1]) + edits + data)
        edits = bytes([2, 2, 4, 7, 1, 0, 9, 1, 0, 8, 2, 1, 4, 0, 2])
        write("form", name + ".xml.edits", bytes([1 | 5 << 1]) + edits + data)


if __name__ == "__main__":
    load_seeds()
    eight_bit_seeds()
    operations_seeds()
    options_seeds()
    form_seeds()
