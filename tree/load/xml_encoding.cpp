/*
 * Picks the encoding of an XML file from its first bytes and its declaration, decodes the file to
 * UTF-16, and maps places in the decoded text back to lines, columns and file bytes.
 * ChooseXmlEncoding yields an encoding and a start byte, which DecodeXmlText takes to convert the
 * text and LocateXmlUnit takes again to find a unit's place. CharacterAt decodes single characters
 * for the declaration reader, the position count and every conversion but that of UTF-8. No state
 * is kept between calls, so the same bytes, encoding and start must be passed each time. For
 * output, XmlEncodingHolds must accept a character before SingleByteOf turns it into a byte.
 */
#include "tree/load/xml_encoding.hpp"

#include "platform/platform.hpp"
#include "transcode/scalar.hpp"
#include "transcode/transcode.hpp"
#include "transcode/unicode.hpp"

#include <limits>
#include <vector>

namespace qexml3::load {

namespace {

// One character of the text: its code point and bytes; `valid` false for a
// byte sequence that the encoding does not allow.
struct Character {
    char32_t c = 0;
    // One by default, so that an invalid character still moves a walk forward.
    std::size_t bytes = 1;
    bool valid = false;
};

Character Utf8At(const unsigned char *b, std::size_t n, std::size_t i) noexcept {
    if (b[i] < 0x80)
        return {b[i], 1, true};
    const transcode::scalar::Sequence sequence = transcode::scalar::read_sequence(b, n, i);
    return {sequence.cp, sequence.length, sequence.wellFormed};
}

Character Utf16At(const unsigned char *b, std::size_t n, std::size_t i, bool little) noexcept {
    auto unit = [&](std::size_t at) -> char32_t {
        return little ? static_cast<char32_t>(b[at] | b[at + 1] << 8) : static_cast<char32_t>(b[at] << 8 | b[at + 1]);
    };
    // A lone last byte cannot form a unit; it comes back as an invalid character of one byte,
    // which also keeps `unit` from reading past `n`.
    if (n - i < 2)
        return {0, n - i, false};
    const char32_t first = unit(i);
    if (!transcode::IsSurrogate(first))
        return {first, 2, true};
    // A low surrogate that comes first, or a high one without a low one behind it, is invalid and
    // covers just its own two bytes. The length test must stand before the second read.
    // Little-endian 3D D8 00 DE passes: units D83D and DE00 combine to U+1F600, four bytes long.
    if (transcode::IsLowSurrogate(first) || n - i < 4 || !transcode::IsLowSurrogate(unit(i + 2)))
        return {first, 2, false};
    return {transcode::CombineSurrogates(first, unit(i + 2)), 4, true};
}

// The five bytes that windows-1252 leaves unassigned (81, 8D, 8F, 90, 9D):
// the module's table keeps them as the C1 controls of the same value, so
// that the ANSI code page takes any byte, but XML's rules, like every other
// reader of the encoding, refuse them.
bool IsUnassigned1252(char32_t c) noexcept { return c >= 0x80 && c < 0xA0; }

Character CharacterAt(XmlEncoding encoding, const unsigned char *b, std::size_t n, std::size_t i) noexcept {
    switch (encoding) {
    case XmlEncoding::utf8:
        return Utf8At(b, n, i);
    case XmlEncoding::utf16le:
        return Utf16At(b, n, i, true);
    case XmlEncoding::utf16be:
        return Utf16At(b, n, i, false);
    case XmlEncoding::latin1:
        return {b[i], 1, true};
    case XmlEncoding::ascii:
        return {b[i], 1, b[i] < 0x80};
    case XmlEncoding::windows1252: {
        const char16_t c = transcode::scalar::decode_1252_byte(b[i]);
        // The test is on the decoded character, not on the byte: byte 80 decodes to U+20AC and is
        // valid, while byte 81 stays U+0081 and is refused.
        return {c, 1, !IsUnassigned1252(c)};
    }
    }
    return {};
}

const char *InvalidMessage(XmlEncoding encoding) noexcept {
    switch (encoding) {
    case XmlEncoding::utf8:
        return "invalid UTF-8 byte";
    case XmlEncoding::utf16le:
    case XmlEncoding::utf16be:
        return "invalid UTF-16 unit";
    case XmlEncoding::ascii:
        return "byte outside US-ASCII";
    case XmlEncoding::windows1252:
        return "byte outside windows-1252";
    // CharacterAt accepts every byte as Latin-1, so this encoding needs no message of its own.
    case XmlEncoding::latin1:
        break;
    }
    return "invalid byte";
}

constexpr const char *kNulCharacter = "NUL character";

// Saturates instead of wrapping, so that a huge line or column never turns negative in the 32-bit
// fields.
int32_t Clamped(uint64_t value) noexcept {
    return value < static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) ? static_cast<int32_t>(value)
                                                                              : std::numeric_limits<int32_t>::max();
}

// Walks the characters from `start` until `units` units have passed or
// byte `stopByte` is reached, counting lines (LF, CR LF and a lone CR end
// one) and columns in characters.
LoadError Walk(XmlEncoding encoding, const unsigned char *b, std::size_t n, std::size_t start, std::size_t units,
               std::size_t stopByte) noexcept {
    uint64_t line = 1, column = 1;
    bool afterCr = false;
    std::size_t i = start, unit = 0;
    while (i < n && i < stopByte && unit < units) {
        const Character ch = CharacterAt(encoding, b, n, i);
        if (ch.c == u'\n' && afterCr) {
            // the LF of a CR LF: the CR ended the line
        } else if (ch.c == u'\n' || ch.c == u'\r') {
            ++line, column = 1;
        } else {
            ++column;
        }
        afterCr = ch.c == u'\r';
        // A length of zero would keep the loop at the same byte for good, so at least one byte is
        // passed.
        i += ch.bytes == 0 ? 1 : ch.bytes;
        // Counts units as DecodeXmlText writes them, a surrogate pair for a character above
        // U+FFFF, so that a unit index means the same in both.
        unit += ch.c >= 0x10000 ? 2 : 1;
    }
    LoadError at;
    at.line = Clamped(line);
    at.column = Clamped(column);
    at.offset = static_cast<int64_t>(i);
    return at;
}

bool IsSpace(char32_t c) noexcept { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// The encoding name of a declaration that the text starts with, and the
// byte where the name starts; nothing when there is none.
struct DeclaredName {
    std::u16string name;
    std::size_t byte = 0;
};

std::optional<DeclaredName> ReadDeclaredName(XmlEncoding encoding, const unsigned char *b, std::size_t n,
                                             std::size_t start) {
    // The declaration's characters, up to "?>" and at most a few hundred.
    std::u16string head;
    // Runs parallel to `head`: the character at head[k] starts at byte at[k] of the file. This is
    // why a character above U+FFFF goes into `head` as a single "?" and not as two units.
    std::vector<std::size_t> at;
    for (std::size_t i = start; i < n && head.size() < 512;) {
        const Character ch = CharacterAt(encoding, b, n, i);
        // Reading just stops here without an error. A declaration cut short this way has no "?>"
        // and counts as absent; DecodeXmlText reports the bad byte later.
        if (!ch.valid || ch.c == 0)
            break;
        head.push_back(ch.c < 0x10000 ? static_cast<char16_t>(ch.c) : u'?');
        at.push_back(i);
        i += ch.bytes;
        if (head.size() >= 2 && head.compare(head.size() - 2, 2, u"?>") == 0)
            break;
    }
    // The space after the name tells a declaration from other instructions whose names begin
    // alike, such as "<?xml-stylesheet".
    if (head.size() < 6 || head.compare(0, 5, u"<?xml") != 0 || !IsSpace(head[5]))
        return std::nullopt;
    const std::size_t end = head.find(u"?>");
    if (end == std::u16string::npos)
        return std::nullopt;
    // In <?xml version="1.0" encoding="UTF-8"?> the word is found at k = 20, "=" at 28, the quotes
    // at 29 and 35, so the name is the 5 units from 30. Its byte is at[30]: 30 without a mark, 33
    // after a UTF-8 one, 62 after a UTF-16 one. A failed search gives npos, which is not below
    // `end`, and ends the loop.
    for (std::size_t k = head.find(u"encoding", 5); k < end; k = head.find(u"encoding", k + 1)) {
        // The word must follow white space, so the tail of a longer attribute name does not match.
        // Since the search starts at 5, head[k - 1] exists.
        if (!IsSpace(head[k - 1]))
            continue;
        std::size_t p = k + 8;
        while (p < end && IsSpace(head[p]))
            ++p;
        if (p == end || head[p] != u'=')
            continue;
        ++p;
        while (p < end && IsSpace(head[p]))
            ++p;
        if (p == end || (head[p] != u'"' && head[p] != u'\''))
            continue;
        // The name ends at the same kind of quote that opened it, and that quote must come before
        // "?>". An empty name is still returned, and ChooseXmlEncoding then rejects it as
        // unsupported.
        const std::size_t close = head.find(head[p], p + 1);
        if (close == std::u16string::npos || close > end)
            return std::nullopt;
        return DeclaredName{head.substr(p + 1, close - p - 1), at[p + 1]};
    }
    return std::nullopt;
}

// A name for a message: ASCII as it is, other units as "?", a long one cut
// after 20 units, so that every message stays under 64 units.
std::string Printable(std::u16string_view name) {
    std::string text;
    // At most 20 units and three dots remain, so the unsupported-name message has at most 10 + 23
    // + 18 = 51 characters.
    for (char16_t c : name.substr(0, 20))
        text.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
    if (name.size() > 20)
        text += "...";
    return text;
}

// Whether a UTF-16 name says the byte order, as UTF-16LE and UTF-16BE do;
// UTF-16, UNICODE and ISO-10646-UCS-2 leave it to the mark or first bytes.
bool ByteOrderNamed(std::u16string_view name) noexcept {
    return transcode::EqualsIgnoringAsciiCase(name.data(), name.size(), "UTF-16LE") ||
           transcode::EqualsIgnoringAsciiCase(name.data(), name.size(), "UTF-16BE");
}

} // namespace

std::optional<XmlEncoding> XmlEncodingNamed(std::u16string_view name) noexcept {
    struct Name {
        const char *name;
        XmlEncoding encoding;
    };
    // Names that leave the byte order open stand here as utf16le. ChooseXmlEncoding takes from
    // such an entry only that the text is UTF-16, and keeps the order that the file's bytes
    // showed.
    static constexpr Name kNames[] = {
        {"UTF-8", XmlEncoding::utf8},
        {"UTF8", XmlEncoding::utf8},
        {"UTF-16", XmlEncoding::utf16le},
        {"UNICODE", XmlEncoding::utf16le},
        {"UTF-16LE", XmlEncoding::utf16le},
        {"UTF-16BE", XmlEncoding::utf16be},
        {"ISO-10646-UCS-2", XmlEncoding::utf16le},
        {"ISO-8859-1", XmlEncoding::latin1},
        {"ISO_8859-1", XmlEncoding::latin1},
        {"ISO8859-1", XmlEncoding::latin1},
        {"LATIN1", XmlEncoding::latin1},
        {"LATIN-1", XmlEncoding::latin1},
        {"US-ASCII", XmlEncoding::ascii},
        {"ASCII", XmlEncoding::ascii},
        {"WINDOWS-1252", XmlEncoding::windows1252},
        {"CP1252", XmlEncoding::windows1252},
    };
    for (const Name &known : kNames)
        if (transcode::EqualsIgnoringAsciiCase(name.data(), name.size(), known.name))
            return known.encoding;
    return std::nullopt;
}

bool IsUtf16(XmlEncoding encoding) noexcept {
    return encoding == XmlEncoding::utf16le || encoding == XmlEncoding::utf16be;
}

XmlEncodingChoice ChooseXmlEncoding(const unsigned char *b, std::size_t n) {
    XmlEncodingChoice choice;
    // What the first bytes proved. `utf16` is also set without a byte order mark, when "<?" is
    // seen in 16-bit units; `start` then stays 0, because those units belong to the text.
    enum class Mark { none, utf8, utf16 } mark = Mark::none;
    if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        choice.start = 3, mark = Mark::utf8;
    } else if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        choice.encoding = XmlEncoding::utf16le, choice.start = 2, mark = Mark::utf16;
    } else if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
        choice.encoding = XmlEncoding::utf16be, choice.start = 2, mark = Mark::utf16;
    } else if (n >= 4 && b[0] == '<' && b[1] == 0 && b[2] == '?' && b[3] == 0) {
        choice.encoding = XmlEncoding::utf16le, mark = Mark::utf16;
    } else if (n >= 4 && b[0] == 0 && b[1] == '<' && b[2] == 0 && b[3] == '?') {
        choice.encoding = XmlEncoding::utf16be, mark = Mark::utf16;
    }
    // An ASCII-compatible text reads its declaration as UTF-8 would.
    const std::optional<DeclaredName> declared = ReadDeclaredName(choice.encoding, b, n, choice.start);
    // Without a declared name, the encoding found from the first bytes stands, or the default
    // UTF-8.
    if (!declared)
        return choice;
    const std::optional<XmlEncoding> named = XmlEncodingNamed(declared->name);
    const std::string name = Printable(declared->name);
    // The order counts: the first test makes *named readable for the rest, and the name sets the
    // encoding only when no conflict was found and the first bytes decided nothing. After FE FF,
    // "UTF-16" is accepted and the text stays big-endian although the table says utf16le, while
    // "UTF-16LE" is an error.
    if (!named)
        choice.error = "encoding \"" + name + "\" is not supported";
    else if (mark == Mark::utf16 && !IsUtf16(*named))
        choice.error = "encoding " + name + " in a UTF-16 file";
    else if (mark != Mark::utf16 && IsUtf16(*named))
        choice.error = "encoding " + name + " in a file that is not UTF-16";
    else if (mark == Mark::utf16 && ByteOrderNamed(declared->name) && *named != choice.encoding)
        choice.error = "encoding " + name + " in a " +
                       (choice.encoding == XmlEncoding::utf16le ? "UTF-16LE" : "UTF-16BE") + " file";
    else if (mark == Mark::utf8 && *named != XmlEncoding::utf8)
        choice.error = "encoding " + name + " after a UTF-8 byte order mark";
    else if (mark == Mark::none)
        choice.encoding = *named;
    if (!choice.error.empty())
        choice.errorAt = Walk(choice.encoding, b, n, choice.start, SIZE_MAX, declared->byte);
    return choice;
}

std::optional<std::size_t> DecodeXmlText(XmlEncoding encoding, const unsigned char *b, std::size_t n, std::size_t start,
                                         char16_t *out, LoadError &errorAt) {
    std::size_t bad = n;
    const char *message = nullptr;
    std::size_t units = 0;
    if (encoding == XmlEncoding::utf8) {
        // Checked whole first, then converted on the fastest path.
        const auto *text = reinterpret_cast<const char *>(b + start);
        const std::size_t length = n - start;
        const std::size_t good = transcode::utf8_well_formed_length(text, length);
        // Only the well-formed part is searched, so a NUL found there lies before any ill-formed
        // byte and is the first error of the text.
        const char *zero = platform::find_zero_byte(text, good);
        if (zero != nullptr) {
            bad = static_cast<std::size_t>(zero - text) + start;
            message = kNulCharacter;
        } else if (good != length) {
            bad = start + good;
            message = InvalidMessage(encoding);
        } else {
            units = transcode::utf8_to_utf16(text, length, out, length);
            // An empty text rightly makes no units; it goes on to receive its closing zero and
            // returns 1.
            if (length != 0 && units == 0)
                return std::nullopt; // cannot happen: every byte makes at most one unit
        }
    } else {
        // `out` cannot overflow: single-byte encodings make one unit per byte, and UTF-16 makes
        // one per two bytes.
        for (std::size_t i = start; i < n;) {
            const Character ch = CharacterAt(encoding, b, n, i);
            if (!ch.valid || ch.c == 0) {
                bad = i;
                message = ch.valid ? kNulCharacter : InvalidMessage(encoding);
                break;
            }
            if (ch.c >= 0x10000) {
                out[units++] = transcode::HighSurrogateOf(ch.c);
                out[units++] = transcode::LowSurrogateOf(ch.c);
            } else {
                out[units++] = static_cast<char16_t>(ch.c);
            }
            i += ch.bytes;
        }
    }
    // Lines and columns are counted only now, by decoding again up to `bad`, so a text that
    // converts pays nothing for them.
    if (message != nullptr) {
        errorAt = Walk(encoding, b, n, start, SIZE_MAX, bad);
        errorAt.message = message;
        return std::nullopt;
    }
    out[units] = 0;
    return units + 1;
}

LoadError LocateXmlUnit(XmlEncoding encoding, const unsigned char *bytes, std::size_t n, std::size_t start,
                        std::size_t index) {
    return Walk(encoding, bytes, n, start, index, n);
}

bool XmlEncodingHolds(XmlEncoding encoding, char32_t c) noexcept {
    if (c > 0x10FFFF || transcode::IsSurrogate(c))
        return false;
    switch (encoding) {
    case XmlEncoding::utf8:
    case XmlEncoding::utf16le:
    case XmlEncoding::utf16be:
        return true;
    case XmlEncoding::latin1:
        return c <= 0xFF;
    case XmlEncoding::ascii:
        return c < 0x80;
    case XmlEncoding::windows1252:
        // A "?" from the encoder is taken to mean that it has no byte for `c`, so a real "?" must
        // be accepted before asking. The range test keeps out U+0080 to U+009F, matching what
        // CharacterAt refuses on reading.
        return c == u'?' || (!IsUnassigned1252(c) && transcode::scalar::encode_1252_char(c) != '?');
    }
    return false;
}

char SingleByteOf(XmlEncoding encoding, char32_t c) noexcept {
    // Latin-1 and ASCII bytes equal their code points, but windows-1252 needs its table: U+20AC
    // becomes byte 80. For a character that the encoding does not hold, the cast would drop the
    // high bits, hence the need to ask XmlEncodingHolds first.
    return encoding == XmlEncoding::windows1252 && c != u'?' ? transcode::scalar::encode_1252_char(c)
                                                             : static_cast<char>(c);
}

} // namespace qexml3::load
