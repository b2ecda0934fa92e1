/*
 * Examines the bytes of a document before the module reads them: which encoding applies, what a
 * save could lose, and whether the declaration must be edited so that the module reads the file
 * rightly. Examine and ExamineXml are the two ways in, for the module's own reading rules and for
 * XML's. Both turn the start of the bytes into units with Head, let FindFirstNode locate the
 * declaration or first tag, and record the findings in a Reading. Only Examine changes the bytes,
 * through EditDeclaration, or refuses an encoding.
 */
#include "input.hpp"

#include "document.hpp"
#include "system.hpp"
#include "unicode.hpp"

#include "transcode/unicode.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

namespace qexml3::tool {

namespace {

// The first node is looked for in this many units from the start.
constexpr std::size_t HeadSize = 65536;

// The four white space characters of XML. Callers that hold bytes cast them to unsigned char
// first, as a negative char would widen to a unit such as 0xFFE9.
bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

bool SameIgnoringCase(std::u16string_view text, const char16_t *ascii) {
    return transcode::EqualsIgnoringAsciiCase(text.data(), text.size(), ascii);
}

std::u16string Lowered(std::u16string_view text) {
    std::u16string lowered(text);
    for (char16_t &c : lowered)
        c = transcode::AsciiLower(c);
    return lowered;
}

// `at` may equal the size of the text but not exceed it, or substr throws. A text that ends inside
// the prefix does not match.
bool StartsWith(std::u16string_view text, std::size_t at, std::u16string_view prefix) {
    return text.substr(at, prefix.size()) == prefix;
}

// Where the DOCTYPE declaration whose "<!" ends before `i` ends: after its
// ">". Quoted literals are read whole, and in the internal subset so are
// comments and processing instructions, which may hold "]", ">" and quotes.
std::size_t DoctypeEnd(std::u16string_view text, std::size_t i) {
    // True between "[" and "]", where a ">" ends an inner declaration and not the DOCTYPE.
    bool subset = false;
    auto past = [&](std::u16string_view end) {
        // Searches from the current `i`, so callers step over the opening characters first.
        // Something left unclosed runs to the end of the text.
        const std::size_t found = text.find(end, i);
        return found == std::u16string_view::npos ? text.size() : found + end.size();
    };
    while (i < text.size()) {
        const char16_t c = text[i];
        // In <!DOCTYPE a [<!ENTITY b "]>">]> the quoted ]> is jumped over, the next > lies in the
        // subset, ] closes the subset and the last > ends the declaration.
        if (c == u'"' || c == u'\'') {
            ++i;
            i = past(std::u16string_view(&c, 1));
        } else if (subset && StartsWith(text, i, u"<!--")) {
            // Stepping over all four characters keeps the dashes of the opening from counting as
            // part of the closing "-->".
            i += 4;
            i = past(u"-->");
        } else if (subset && StartsWith(text, i, u"<?")) {
            i += 2;
            i = past(u"?>");
        } else if (c == u'>' && !subset) {
            return i + 1;
        } else {
            if (c == u'[')
                subset = true;
            else if (c == u']')
                subset = false;
            ++i;
        }
    }
    // A DOCTYPE that never closes ends at the end of the text, so the caller then finds no first
    // node.
    return i;
}

// The document's first node as the module finds its encoding: the
// declaration, or else the first element's start tag (comments, the DOCTYPE
// and processing instructions are not nodes of a document read as the
// module reads it).
struct FirstNode {
    // Positions in this struct count units of the text from Head, not bytes; EditDeclaration
    // converts them. They mean nothing while `found` is false.
    bool found = false;
    bool declaration = false;
    std::size_t start = 0;    // its "<"
    std::size_t insertAt = 0; // where an encoding attribute goes: after the version, or after "<?xml"
    // Also set for an encoding attribute on a first element, so callers that need a real
    // declaration test `declaration` as well.
    bool hasEncoding = false;
    // Between the quotes: valueEnd is the position of the closing quote.
    std::size_t valueStart = 0, valueEnd = 0; // the encoding's value
};

// One index moves forward through the text, first to the node and then over its attributes. Where
// the markup breaks off, the function returns what it has found so far instead of failing.
FirstNode FindFirstNode(std::u16string_view text) {
    FirstNode node;
    std::size_t i = 0;
    auto skipSpace = [&] {
        while (i < text.size() && IsSpace(text[i]))
            ++i;
    };
    auto skipPast = [&](std::u16string_view end) {
        const std::size_t found = text.find(end, i);
        i = found == std::u16string_view::npos ? text.size() : found + end.size();
    };
    // A byte-order mark is one unit in UTF-16, but three units when Head made one unit of each
    // byte of a UTF-8 file.
    if (StartsWith(text, 0, u"\uFEFF"))
        i = 1;
    else if (StartsWith(text, 0, u"\u00EF\u00BB\u00BF"))
        i = 3;
    for (;;) {
        skipSpace();
        // Text before the first tag, or nothing more to read, means that there is no first node.
        if (i >= text.size() || text[i] != u'<')
            return node;
        // The character after "<?xml" decides: <?xml-stylesheet is an ordinary processing
        // instruction and is skipped below. This test must come before the one for "<?", as "<!--"
        // must come before "<!".
        if (StartsWith(text, i, u"<?xml") && i + 5 < text.size() && (IsSpace(text[i + 5]) || text[i + 5] == u'?')) {
            node.declaration = true;
            break;
        }
        if (StartsWith(text, i, u"<!--")) {
            skipPast(u"-->");
        } else if (StartsWith(text, i, u"<?")) {
            skipPast(u"?>");
        } else if (StartsWith(text, i, u"<!")) {
            i = DoctypeEnd(text, i + 2);
        } else {
            break;
        }
    }
    node.found = true;
    node.start = i;
    // The name, then attributes up to the end of the tag.
    i += node.declaration ? 5 : 1;
    // For a declaration the index already stands behind "<?xml", so insertAt starts there and
    // moves on if a version follows. For an element this reads its name.
    while (i < text.size() && !IsSpace(text[i]) && text[i] != u'>' && text[i] != u'/' && text[i] != u'?')
        ++i;
    node.insertAt = i;
    for (;;) {
        skipSpace();
        const std::size_t nameStart = i;
        while (i < text.size() && !IsSpace(text[i]) && text[i] != u'=' && text[i] != u'>' && text[i] != u'/' &&
               text[i] != u'?')
            ++i;
        // No name here means the end of the tag, the end of the text or a stray character.
        if (i == nameStart)
            return node;
        const std::u16string_view name = text.substr(nameStart, i - nameStart);
        skipSpace();
        if (i >= text.size() || text[i] != u'=')
            return node;
        ++i;
        skipSpace();
        if (i >= text.size() || (text[i] != u'"' && text[i] != u'\''))
            return node;
        const char16_t quote = text[i++];
        const std::size_t valueStart = i;
        while (i < text.size() && text[i] != quote)
            ++i;
        // A value without its closing quote in this text is not recorded, so valueEnd always
        // points at a real quote.
        if (i >= text.size())
            return node;
        const std::size_t valueEnd = i++;
        // The first encoding attribute counts; a second one does not replace it. In <?xml
        // version="1.0" encoding="ASCII"?> the value runs from 30 to 35, and insertAt is 19, right
        // behind the version.
        if (!node.hasEncoding && SameIgnoringCase(name, u"encoding")) {
            node.hasEncoding = true;
            node.valueStart = valueStart;
            node.valueEnd = valueEnd;
        }
        if (node.declaration && name == u"version")
            node.insertAt = i;
    }
}

// Units of the first bytes: UTF-16LE units, or one unit per byte (enough to
// read the ASCII markup of a first node).
std::u16string Head(std::string_view bytes, bool utf16) {
    // Unit k comes from byte k, or from bytes 2k and 2k + 1 in UTF-16, which lets EditDeclaration
    // turn positions into byte offsets. An odd last byte is left out. The casts to unsigned char
    // keep bytes from 0x80 from setting the high bits of a unit.
    std::u16string head;
    if (utf16) {
        for (std::size_t i = 0; i + 1 < bytes.size() && head.size() < HeadSize; i += 2)
            head += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          static_cast<unsigned char>(bytes[i + 1]) << 8);
    } else {
        for (std::size_t i = 0; i < bytes.size() && head.size() < HeadSize; ++i)
            head += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]));
    }
    return head;
}

bool StartsWithBytes(std::string_view bytes, std::string_view prefix) {
    return bytes.substr(0, prefix.size()) == prefix;
}

// Encodings that the module does not read, told by their first bytes.
std::u16string UnreadEncoding(std::string_view bytes) {
    using namespace std::string_view_literals;
    // The sv literals carry their own length; as plain C strings these patterns would end at their
    // first zero byte.
    if (StartsWithBytes(bytes, "\x00\x00\xFE\xFF"sv) || StartsWithBytes(bytes, "\x00\x00\x00<"sv))
        return u"UTF-32BE";
    // Examine must call this before ReadAsUtf16: FF FE 00 00 also begins with the UTF-16LE mark FF
    // FE.
    if (StartsWithBytes(bytes, "\xFF\xFE\x00\x00"sv) || StartsWithBytes(bytes, "<\x00\x00\x00"sv))
        return u"UTF-32LE";
    if (StartsWithBytes(bytes, "\xFE\xFF"sv))
        return u"UTF-16BE";
    // A zero byte before "<" or white space is the high half of a big-endian unit, which shows
    // UTF-16BE without a byte-order mark.
    if (bytes.size() >= 2 && bytes[0] == 0 && (bytes[1] == '<' || IsSpace(static_cast<unsigned char>(bytes[1]))))
        return u"UTF-16BE";
    if (StartsWithBytes(bytes, "\x4C\x6F\xA7\x94"sv))
        return u"EBCDIC";
    return {};
}

// The module's test for UTF-16LE: a byte-order mark FF FE, white space and
// "<" in UTF-16LE, or a zero byte right after the first "<".
bool ReadAsUtf16(std::string_view bytes) {
    if (StartsWithBytes(bytes, "\xFF\xFE"))
        return true;
    std::size_t i = 0;
    while (i + 1 < bytes.size() && bytes[i + 1] == 0 && IsSpace(static_cast<unsigned char>(bytes[i])))
        i += 2;
    if (i + 1 < bytes.size() && bytes[i] == '<' && bytes[i + 1] == 0)
        return true;
    // The first "<" may stand anywhere in the file here, so text before it does not hide UTF-16.
    const std::size_t lt = bytes.find('<');
    return lt != std::string_view::npos && lt + 1 < bytes.size() && bytes[lt + 1] == 0;
}

bool AllAscii(std::string_view bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Looks for 0x80 to 0x9F, where ISO-8859-1 has control codes and Windows-1252 mostly printable
// characters. From 0xA0 on the two agree, so a file without such bytes reads the same as either.
bool HasC1Bytes(std::string_view bytes) {
    return std::any_of(bytes.begin(), bytes.end(), [](char c) {
        const auto value = static_cast<unsigned char>(c);
        return value >= 0x80 && value < 0xA0;
    });
}

int32_t ColumnOf(std::u16string_view head, std::size_t at) {
    // Columns count from 1 after the last line break before `at`: in "a", line break, "bc",
    // position 3 (the c) is column 2. Position 0 is handled apart, because at - 1 would wrap
    // around.
    const std::size_t lineStart = head.rfind(u'\n', at == 0 ? 0 : at - 1);
    return static_cast<int32_t>(at - (lineStart == std::u16string_view::npos || at == 0 ? 0 : lineStart + 1) + 1);
}

// Low byte first by arithmetic, so the byte order of the machine plays no part.
std::string Utf16leBytes(std::u16string_view text) {
    std::string bytes;
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

// Gives the module an encoding attribute of `name`: in place of the one the
// first node has, after the declaration's version, or in a new declaration.
void EditDeclaration(Reading &reading, std::u16string_view head, const FirstNode &node, std::u16string_view name,
                     bool utf16) {
    // `at` and `removed` count units of `head`; this factor makes them bytes for the replacement
    // at the end.
    const std::size_t unitBytes = utf16 ? 2 : 1;
    auto encode = [&](std::u16string_view text) { return utf16 ? Utf16leBytes(text) : Utf16ToUtf8(text); };
    DeclarationEdit &edit = reading.edit;
    edit.made = true;
    std::size_t at = 0, removed = 0;
    std::u16string inserted;
    const std::u16string attribute = u"encoding=\"" + std::u16string(name) + u"\"";
    // An encoding attribute on an element without a declaration is left alone: that case falls to
    // the last branch, which puts a declaration in front.
    if (node.declaration && node.hasEncoding) {
        at = node.valueStart;
        removed = node.valueEnd - node.valueStart;
        inserted = name;
        edit.printedEdited = attribute;
        const std::u16string_view old = head.substr(at, removed);
        // A value that holds a double quote must have stood in apostrophes, so the printed
        // original gets them back; any other value is shown in double quotes.
        const bool apostrophes = old.find(u'"') != std::u16string_view::npos;
        edit.printedOriginal =
            apostrophes ? u"encoding='" + std::u16string(old) + u"'" : u"encoding=\"" + std::u16string(old) + u"\"";
    } else if (node.declaration) {
        at = node.insertAt;
        inserted = u" " + attribute;
        // printedOriginal is not set here or in the next branch, so printing takes the added text
        // out and puts nothing in its place.
        edit.printedEdited = inserted;
    } else {
        // A declaration comes first of all, before comments and white space;
        // only a byte-order mark goes before it.
        at = StartsWith(head, 0, u"\uFEFF") ? 1 : StartsWith(head, 0, u"\u00EF\u00BB\u00BF") ? 3 : 0;
        inserted = u"<?xml version=\"1.0\" " + attribute + u"?>";
        // The line break belongs to what is taken out of the printed text, or an empty line would
        // remain where the declaration was. It is not part of the inserted bytes.
        edit.printedEdited = inserted + u"\r\n";
    }
    edit.column = ColumnOf(head, at);
    // UTF-16 replaced by UNICODE gives 1, a whole new declaration with UNICODE gives 40, and a
    // longer old name gives a negative length. Document::Position uses this to map columns back.
    edit.length = static_cast<int32_t>(inserted.size()) - static_cast<int32_t>(removed);
    reading.bytes.replace(at * unitBytes, removed * unitBytes, encode(inserted));
}

// Where "&amp;" is followed by what makes it a reference once the module's
// UTF-16 reading has turned it into "&": "&amp;lt;" reads as "&lt;".
int64_t AmpersandBeforeReference(std::string_view bytes) {
    std::u16string all;
    all.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        all +=
            static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8);
    // In "AT &amp;lt;" the match is at unit 3, the name runs from 8 to the ";" at 10, and the
    // result is byte 6. "&amp; b;" does not count, as a space ends the name at once, nor does
    // "&amp;;", which has none.
    for (std::size_t at = all.find(u"&amp;"); at != std::u16string::npos; at = all.find(u"&amp;", at + 1)) {
        std::size_t i = at + 5;
        const std::size_t first = i;
        while (i < all.size() && all[i] != u';' && all[i] != u'&' && all[i] != u'<' && !IsSpace(all[i]))
            ++i;
        if (i > first && i < all.size() && all[i] == u';')
            return static_cast<int64_t>(at) * 2;
    }
    return -1;
}

int64_t FirstNul(std::string_view bytes, bool utf16) {
    if (!utf16) {
        const std::size_t at = bytes.find('\0');
        return at == std::string_view::npos ? -1 : static_cast<int64_t>(at);
    }
    // Steps by whole units: in 41 00 00 42 the two zero bytes belong to different units and are no
    // NUL.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        if (bytes[i] == 0 && bytes[i + 1] == 0)
            return static_cast<int64_t>(i);
    return -1;
}

bool HasMarkup(std::string_view bytes, bool utf16) {
    // A "<" behind the first NUL does not count, since the module's reading ends at the NUL.
    if (!utf16)
        return bytes.substr(0, bytes.find('\0')).find('<') != std::string_view::npos;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // Whichever comes first decides: a "<" gives true, a NUL unit false.
        if (bytes[i + 1] == 0 && (bytes[i] == 0 || bytes[i] == '<'))
            return bytes[i] == '<';
    }
    return false;
}

std::u16string AnsiName() {
    const unsigned page = AnsiCodePage();
    return page == 1252 ? u"Windows-1252" : u"code page " + Utf8ToUtf16(std::to_string(page));
}

// With code page 1252, "Windows-1252", "CP1252" and "x-cp1252" all match, as the case of ASCII
// letters is ignored.
bool NamesAnsiCodePage(const std::u16string &declared) {
    const std::u16string page = Utf8ToUtf16(std::to_string(AnsiCodePage()));
    const std::u16string name = Lowered(declared);
    return name == u"windows-" + page || name == u"cp" + page || name == u"x-cp" + page;
}

bool NamesLatin1(const std::u16string &declared) {
    static const std::u16string names[] = {u"iso-8859-1", u"iso8859-1", u"iso_8859-1", u"latin1",     u"latin-1",
                                           u"l1",         u"cp819",     u"ibm819",     u"iso-ir-100", u"csisolatin1"};
    const std::u16string name = Lowered(declared);
    // Holds only where the ANSI code page is 1252, because the module reads the bytes by that page
    // and 1252 agrees with ISO-8859-1 from 0xA0 up. On another page Examine accepts a file so
    // declared only when it is pure ASCII.
    return AnsiCodePage() == 1252 && std::find(std::begin(names), std::end(names), name) != std::end(names);
}

} // namespace

// Never edits the bytes, so a file on disk is loaded by the module directly. `b` is a view into
// `bytes` and must not be used after the move at the end.
Reading ExamineXml(const std::u16string &file, std::string bytes) {
    if (bytes.empty())
        throw Failure{ExitCode::load, file + u": Empty file"};
    Reading reading;
    const std::string_view b = bytes;
    const bool utf16le = (b.size() >= 2 && b[0] == '\xFF' && b[1] == '\xFE') ||
                         (b.size() >= 4 && b[0] == '<' && b[1] == 0 && b[2] == '?' && b[3] == 0);
    const bool utf16be = (b.size() >= 2 && b[0] == '\xFE' && b[1] == '\xFF') ||
                         (b.size() >= 4 && b[0] == 0 && b[1] == '<' && b[2] == 0 && b[3] == '?');
    // The first node, read from UTF-16BE as from its bytes swapped.
    std::string swapped;
    if (utf16be) {
        // Only as much as Head reads is copied and swapped; reading.bytes keeps the file's own
        // order.
        swapped = bytes.substr(0, HeadSize * 2);
        for (std::size_t i = 0; i + 1 < swapped.size(); i += 2)
            std::swap(swapped[i], swapped[i + 1]);
    }
    const std::u16string head = Head(utf16be ? swapped : bytes, utf16le || utf16be);
    const FirstNode node = FindFirstNode(head);
    // Unlike in Examine, an encoding attribute on an element says nothing here: XML knows it in
    // the declaration only.
    if (node.hasEncoding && node.declaration)
        reading.declared = head.substr(node.valueStart, node.valueEnd - node.valueStart);
    reading.hasMarkup = utf16be || HasMarkup(bytes, utf16le);
    if (utf16le || utf16be) {
        reading.described = utf16le ? u"UTF-16LE" : u"UTF-16BE";
    } else if (reading.declared.empty()) {
        reading.described = u"UTF-8";
    } else {
        reading.described = reading.declared;
    }
    // What a save writes, by the declaration's name: UTF-8 without one.
    const std::u16string name = Lowered(reading.declared);
    // Goes by the declared name and not by the bytes: a UTF-16LE file without a declared encoding
    // is described as UTF-16LE but gets Encoding::utf8. Names not listed become Encoding::other,
    // which makes Document::Print go through a UTF-16 copy.
    if (reading.declared.empty() || name == u"utf-8" || name == u"utf8")
        reading.encoding = Encoding::utf8;
    else if (name == u"utf-16" || name == u"unicode" || name == u"utf-16le" || name == u"iso-10646-ucs-2")
        reading.encoding = Encoding::utf16;
    else
        reading.encoding = Encoding::other;
    reading.bytes = std::move(bytes);
    return reading;
}

// Settles the cases from the most certain to the least: encodings that the module cannot read,
// UTF-16 by its bytes, a declared UTF-8, no declared encoding, the ANSI code page by name, and
// last any other name.
Reading Examine(const std::u16string &file, std::string bytes, const ReadingChoices &choices) {
    if (bytes.empty())
        throw Failure{ExitCode::load, file + u": Empty file"};
    const std::u16string unread = UnreadEncoding(bytes);
    if (!unread.empty())
        throw Failure{ExitCode::load, file + u": the file is in " + unread +
                                          u", which the module does not read; convert it to UTF-8 or UTF-16LE first"};
    Reading reading;
    const bool utf16 = ReadAsUtf16(bytes);
    const std::u16string head = Head(bytes, utf16);
    const FirstNode node = FindFirstNode(head);
    if (node.hasEncoding)
        reading.declared = head.substr(node.valueStart, node.valueEnd - node.valueStart);
    // `head` is a separate string and `node` holds plain positions, so both stay valid after this
    // move.
    reading.bytes = std::move(bytes);

    reading.hasMarkup = HasMarkup(reading.bytes, utf16);
    // Taken before EditDeclaration shifts the bytes, as is the ampersand's place below, so that
    // messages give offsets in the user's file.
    reading.nulAt = FirstNul(reading.bytes, utf16);
    if (utf16) {
        reading.encoding = Encoding::utf16;
        reading.described = u"UTF-16LE";
        reading.ampersandBeforeReference = AmpersandBeforeReference(reading.bytes);
        if (!node.found)
            return reading; // no markup: the load says so
        // The name counts only in a real declaration; UNICODE in an element's encoding attribute
        // still leads to the edit.
        if (!(node.declaration && SameIgnoringCase(reading.declared, u"UNICODE"))) {
            EditDeclaration(reading, head, node, u"UNICODE", true);
            reading.edit.note = u"saved as UTF-16 with encoding=\"UNICODE\" in its declaration, the name under "
                                u"which the module writes UTF-16";
        }
        return reading;
    }

    const bool ascii = AllAscii(reading.bytes);
    if (node.hasEncoding && SameIgnoringCase(reading.declared, u"UTF-8")) {
        reading.encoding = Encoding::utf8;
        reading.described = u"UTF-8";
        // Ill-formed bytes do not stop the load, so the document can still be read; SaveAndReload
        // refuses to save it.
        reading.utf8WellFormed = ascii || IsUtf8(reading.bytes);
        return reading;
    }
    reading.encoding = Encoding::ansi;
    reading.described = AnsiName();
    if (!node.hasEncoding) {
        // Bytes C3 A9 are well-formed UTF-8 and are taken as such, while a lone E9 leaves the file
        // with the ANSI code page. Pure ASCII fits both, so there the caller's choice decides.
        const bool readAsUtf8 = ascii ? choices.preferUtf8 : IsUtf8(reading.bytes);
        // choices.ansi overrides the test of the bytes, and without a first node there is no
        // document to declare an encoding for.
        if (choices.ansi || !readAsUtf8 || !node.found)
            return reading;
        reading.encoding = Encoding::utf8;
        reading.described = u"UTF-8";
        EditDeclaration(reading, head, node, u"UTF-8", false);
        reading.edit.note = ascii ? u"declares no encoding: saved with encoding=\"UTF-8\" in its declaration, "
                                    u"so that the new characters are read as they were written"
                                  : u"declares no encoding and is UTF-8: saved with encoding=\"UTF-8\" in its "
                                    u"declaration, so that it is read as UTF-8 again";
        return reading;
    }
    if (NamesAnsiCodePage(reading.declared))
        return reading;
    // A name that the module reads as the ANSI code page too: the file is read
    // right only when its bytes mean the same in both.
    reading.described = reading.declared;
    const bool latin1 = NamesLatin1(reading.declared);
    // Any unknown name passes when the bytes are pure ASCII. A file declared as ISO-8859-1 may
    // hold E9 but not 80, which the module would read as a euro sign.
    const bool readable = ascii || (latin1 && !HasC1Bytes(reading.bytes));
    if (!readable)
        throw Failure{ExitCode::load, file + u": the file declares encoding '" + reading.declared +
                                          u"', which the module does not read: it would read the file's bytes as " +
                                          AnsiName()};
    // FirstUnwritableByte holds a later save to the same limits, so the declared name stays true
    // for the bytes written.
    reading.highestWritable = latin1 ? 0xFF : 0x7F;
    reading.c1Writable = false;
    return reading;
}

} // namespace qexml3::tool
