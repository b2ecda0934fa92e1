// Input: one control byte, then bytes that go into a file.
//   bits 0-1  the shape of the file:
//             0  the bytes alone
//             1  a declaration, then the bytes
//             2  the bytes as the value of an attribute of the root element
//             3  the bytes as the text of the root element
//   bit 2     a UTF-8 byte-order mark first
//   bits 3-5  the encoding named, by the declaration or, when bit 6 is set
//             and the shape has a root element of its own, by an
//             "Encoding" attribute of the root element
// Shapes 2 and 3 leave out the bytes that would end the value or the text,
// so that the 8-bit parse that picks the code page succeeds and the text
// that the tree must hold is known: the bytes decoded in that code page.
// The bytes also go through every path of the transcoder that the processor
// runs, each of which must give what the character-at-a-time reference gives.
#include "fuzz/support.hpp"
#include "fuzz/targets.hpp"

#include "platform/platform.hpp"
#include "transcode/transcode.hpp"

#include <algorithm>
#include <iterator>

namespace qexml3::fuzz {

namespace {

constexpr const char *Encodings[] = {"UTF-8", "utf-8", "uTf-8", "UTF8", "windows-1252", "", "UNICODE", " UTF-8"};

bool NamesUtf8(const char *encoding) {
    std::string lower(encoding);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
    return lower == "utf-8";
}

std::u16string Decoded(bool utf8, const std::string &bytes) {
    using platform::CodePage;
    const CodePage codePage = utf8 ? CodePage::utf8 : CodePage::ansi;
    const std::size_t length = platform::multibyte_to_wide(codePage, bytes.data(), bytes.size(), nullptr, 0);
    std::u16string out(length, u'\0');
    if (length != 0)
        Require(platform::multibyte_to_wide(codePage, bytes.data(), bytes.size(), out.data(), length) == length,
                "the code page converts what it measured");
    return out;
}

// Every path of the transcoder that this processor runs gives what the
// reference gives, both ways and in both code pages.
void RequirePathsAgree(const std::string &bytes) {
    using transcode::Isa;
    std::u16string utf8(bytes.size(), u'\0'), ansi(bytes.size(), u'\0');
    utf8.resize(transcode::utf8_to_utf16(Isa::scalar, bytes.data(), bytes.size(), utf8.data(), utf8.size()));
    ansi.resize(transcode::windows1252_to_utf16(Isa::scalar, bytes.data(), bytes.size(), ansi.data(), ansi.size()));
    std::u16string units = utf8 + ansi;
    std::string encoded(3 * units.size(), '\0'), narrowed(units.size(), '\0');
    encoded.resize(transcode::utf16_to_utf8(Isa::scalar, units.data(), units.size(), encoded.data(), encoded.size()));
    narrowed.resize(
        transcode::utf16_to_windows1252(Isa::scalar, units.data(), units.size(), narrowed.data(), narrowed.size()));
    for (const Isa isa : transcode::kAllIsas) {
        if (isa == Isa::scalar || !transcode::isa_supported(isa))
            continue;
        std::u16string wide(bytes.size(), u'\0');
        wide.resize(transcode::utf8_to_utf16(isa, bytes.data(), bytes.size(), wide.data(), wide.size()));
        Require(wide == utf8, "every path decodes UTF-8 as the reference does");
        wide.assign(bytes.size(), u'\0');
        wide.resize(transcode::windows1252_to_utf16(isa, bytes.data(), bytes.size(), wide.data(), wide.size()));
        Require(wide == ansi, "every path decodes Windows-1252 as the reference does");
        std::string narrow(3 * units.size(), '\0');
        narrow.resize(transcode::utf16_to_utf8(isa, units.data(), units.size(), narrow.data(), narrow.size()));
        Require(narrow == encoded, "every path encodes UTF-8 as the reference does");
        narrow.assign(units.size(), '\0');
        narrow.resize(transcode::utf16_to_windows1252(isa, units.data(), units.size(), narrow.data(), narrow.size()));
        Require(narrow == narrowed, "every path encodes Windows-1252 as the reference does");
    }
}

std::string Without(std::string bytes, const std::string &units) {
    bytes.erase(std::remove_if(bytes.begin(), bytes.end(), [&](char c) { return units.find(c) != std::string::npos; }),
                bytes.end());
    return bytes;
}

bool IsWhitespace(char16_t unit) { return unit == 0x09 || unit == 0x0A || unit == 0x0D || unit == 0x20; }

} // namespace

int FuzzEightBit(const uint8_t *data, std::size_t size) {
    Input input(data, size);
    const uint8_t control = input.byte();
    const unsigned shape = control & 3;
    const bool mark = (control & 4) != 0;
    const char *encoding = Encodings[(control >> 3) & 7];
    const bool onRoot = (control & 0x40) != 0 && shape >= 2;
    const std::string body = input.rest();

    std::string file = mark ? "\xEF\xBB\xBF" : "";
    const std::string declaration = std::string("<?xml version=\"1.0\" encoding=\"") + encoding + "\"?>";
    const std::string rootAttributes = onRoot ? std::string(" Encoding=\"") + encoding + "\"" : std::string();
    std::string known; // the bytes whose decoding the tree must hold, for shapes 2 and 3
    switch (shape) {
    case 0:
        file += body;
        break;
    case 1:
        file += declaration + body;
        break;
    case 2:
        known = Without(body, std::string("\"\0", 2));
        file += (onRoot ? "" : declaration) + "<r" + rootAttributes + " a=\"" + known + "\"/>";
        break;
    default:
        known = Without(body, std::string("<\0", 2));
        file += (onRoot ? "" : declaration) + "<r" + rootAttributes + ">" + known + "</r>";
        break;
    }

    RequirePathsAgree(body);

    const auto path = ScratchFolder() / "eight-bit.xml";
    WriteFile(path, file);
    Tree tree;
    const int32_t loaded = tree->LoadFromFile(Wide(path).c_str());
    Require(loaded == 0 || loaded == 1, "a load answers 1 or 0");
    CheckTree(tree);
    const std::u16string printed = CheckedText(tree.get(), nullptr, static_cast<uint32_t>(body.size()));

    Require(tree->LoadFromFile(Wide(path).c_str()) == loaded, "a second load of a file gives the same result");
    Require(CheckedText(tree.get(), nullptr) == printed, "a second load of a file gives the same tree");

    if (shape >= 2) {
        const std::u16string expected = Decoded(NamesUtf8(encoding), known);
        const std::u16string ends = shape == 2 ? u"\"" : u"<";
        const bool endsEarly = expected.find_first_of(ends) != std::u16string::npos;
        if (endsEarly != (loaded == 0))
            Fail(std::string(endsEarly ? "a text that ends early loads: " : "a well-formed file does not load: ") +
                 Printable(expected));
        if (loaded == 1) {
            const qedk::NodeHandle root = tree->GetFirstChildElement(nullptr, u"r");
            Require(root != nullptr, "the root element is there");
            if (shape == 2) {
                const char16_t *value = tree->GetAttributeValue(root, u"a");
                if (value == nullptr || value != expected)
                    Fail("the attribute value is not the decoded bytes: " + Printable(expected));
            } else {
                const char16_t *text = tree->GetNodeText(root);
                if (std::all_of(expected.begin(), expected.end(), IsWhitespace))
                    Require(text == nullptr, "a text of whitespace alone makes no text node");
                else if (text == nullptr || text != expected)
                    Fail("the element text is not the decoded bytes: " + Printable(expected));
            }
        }
    }
    if (loaded == 1)
        CheckReprint(tree, printed, file.size() + 2, control);
    return 0;
}

} // namespace qexml3::fuzz
