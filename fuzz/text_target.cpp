// Input: one control byte, then units (UTF-16LE, up to the first zero unit).
//   bit 0  0: the units are a text, written as a node's text and as an
//             attribute's value; 1: they are a document, loaded, whose
//             texts and values are read
//   bit 1  the written text goes through a file saved as UTF-8 rather than
//          through the print loaded as a string
//   bit 2  the document is loaded with its DOCTYPE kept
//   bit 3  the file is saved and loaded with XML's encoding rules, in the
//          encoding that bits 4-6 pick from kDeclarations
// With XML's encoding rules, what the encoding lacks is written as
// character references, which read back as the characters.
// A written text is refused exactly when it holds a character XML does not
// allow; one that is taken reads back as itself, at once and after a print
// or a save and a reload. A read answers 0 or QEXML3_TEXT_UNDECODABLE, and
// what it gives, written to another tree, reads back as itself.
#include "fuzz/support.hpp"
#include "fuzz/targets.hpp"

namespace qexml3::fuzz {

namespace {

class Text {
public:
    explicit Text(const Tree &tree) {
        void *table = nullptr;
        Require(tree->QueryInterface(qedk::IID_IXMLTreeText, &table) == 0 && table != nullptr,
                "a tree answers its text interface");
        text_ = static_cast<qedk::IXMLTreeText *>(table);
    }
    Text(const Text &) = delete;
    Text &operator=(const Text &) = delete;
    ~Text() { text_->Release(); }
    qedk::IXMLTreeText *operator->() const { return text_; }

private:
    qedk::IXMLTreeText *text_;
};

// A reader's whole answer, checked against the size protocol: measured,
// then read into a buffer of exactly that size.
struct Reading {
    int32_t result;
    std::u16string text;
};

template <class Read>
Reading Checked(Read read) {
    int32_t written = -1;
    const int32_t needed = read(nullptr, 0, &written);
    if (needed == QEXML3_TEXT_UNDECODABLE) {
        Require(written == 0, "an undecodable text writes nothing");
        return {needed, {}};
    }
    Require(needed >= 1 && written == 0, "a measuring read answers the size");
    std::u16string buffer(static_cast<std::size_t>(needed), u'?');
    Require(read(buffer.data(), needed, &written) == 0 && written == needed, "the measured size fits");
    Require(buffer.back() == 0, "the text is ended");
    buffer.pop_back();
    return {0, buffer};
}

Reading NodeText(const Text &text, qedk::NodeHandle node) {
    return Checked([&](char16_t *b, int32_t s, int32_t *w) { return text->GetNodeTextUnescaped(node, b, s, w); });
}

Reading Value(const Text &text, qedk::NodeHandle node, const char16_t *name) {
    return Checked(
        [&](char16_t *b, int32_t s, int32_t *w) { return text->GetAttributeValueUnescaped(node, name, b, s, w); });
}

bool AllowedEverywhere(const std::u16string &text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            ++i;
            continue;
        }
        if ((c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE ||
            c == 0xFFFF)
            return false;
    }
    return true;
}

const char16_t *const kDeclarations[] = {
    u"",
    u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
    u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>",
    u"<?xml version=\"1.0\" encoding=\"UTF-16BE\"?>",
    u"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>",
    u"<?xml version=\"1.0\" encoding=\"US-ASCII\"?>",
    u"<?xml version=\"1.0\" encoding=\"windows-1252\"?>",
    u"<?xml version=\"1.0\" encoding=\"UNICODE\"?>",
};

void SetOptions(const Tree &tree, uint32_t flags) {
    void *options = nullptr;
    Require(tree->QueryInterface(qedk::IID_IXMLTreeOptions, &options) == 0, "a tree answers its options");
    Require(static_cast<qedk::IXMLTreeOptions *>(options)->SetReadOptions(flags) == 1, "defined options are taken");
    static_cast<qedk::IXMLTreeOptions *>(options)->Release();
}

qedk::NodeHandle Child(const Tree &tree) {
    return tree->GetFirstChildElement(tree->GetFirstChildElement(nullptr, nullptr), nullptr);
}

// Writes `value` as the text and an attribute's value of a new element and
// reads it back at once and after a round through a print or a file.
// `xml`: through a file with XML's encoding rules, declared as
// kDeclarations[declaration] says.
void RoundTrip(const std::u16string &value, bool throughFile, bool xml = false, std::size_t declaration = 1) {
    Tree tree;
    Text text(tree);
    const uint32_t flags = xml ? QEXML3_XML_ENCODINGS | QEXML3_QUIET : QEXML3_QUIET;
    SetOptions(tree, flags);
    Require(tree->LoadFromString((kDeclarations[declaration] + std::u16string(u"<r><e/></r>")).c_str()) == 1,
            "the start loads");
    const qedk::NodeHandle e = Child(tree);
    const bool allowed = AllowedEverywhere(value);
    const int32_t setText = text->SetNodeTextEscaped(e, value.c_str());
    const int32_t setValue = text->SetAttributeValueEscaped(e, u"v", value.c_str());
    Require(setText == (allowed ? 1 : 0) && setValue == setText, "a text is refused just for a disallowed character");
    if (!allowed) {
        Require(tree->GetNodeText(e) == nullptr && tree->GetAttributeValue(e, u"v") == nullptr,
                "a refused text changes nothing");
        return;
    }
    Reading read = NodeText(text, e);
    Require(read.result == 0 && read.text == value, "a written text reads back at once");
    read = Value(text, e, u"v");
    Require(read.result == 0 && read.text == value, "a written value reads back at once");

    Tree again;
    Text againText(again);
    SetOptions(again, flags);
    if (throughFile || xml) {
        const auto path = ScratchFolder() / "text.xml";
        Require(tree->SaveToFile(Wide(path).c_str()) == 1, "the tree saves");
        Require(again->LoadFromFile(Wide(path).c_str()) == 1, "the saved file loads");
    } else {
        Require(again->LoadFromString(CheckedText(tree.get(), nullptr).c_str()) == 1, "the print loads");
    }
    const qedk::NodeHandle reloaded = Child(again);
    read = NodeText(againText, reloaded);
    if (read.result != 0 || read.text != value)
        Fail("a written text does not read back after a reload: " + Printable(value));
    read = Value(againText, reloaded, u"v");
    if (read.result != 0 || read.text != value)
        Fail("a written value does not read back after a reload: " + Printable(value));
}

// Reads the texts and values of the first elements of a loaded document.
void ReadDocument(const std::u16string &units, bool keepDoctype) {
    Tree tree;
    Text text(tree);
    void *options = nullptr;
    Require(tree->QueryInterface(qedk::IID_IXMLTreeOptions, &options) == 0, "a tree answers its options");
    static_cast<qedk::IXMLTreeOptions *>(options)->SetReadOptions(QEXML3_QUIET |
                                                                  (keepDoctype ? QEXML3_KEEP_DOCTYPE : 0));
    static_cast<qedk::IXMLTreeOptions *>(options)->Release();
    if (tree->LoadFromString(units.c_str()) != 1)
        return;
    std::size_t seen = 0;
    std::vector<qedk::NodeHandle> pending{tree->GetFirstChildElement(nullptr, nullptr)};
    while (!pending.empty() && seen < 64) {
        const qedk::NodeHandle node = pending.back();
        pending.pop_back();
        if (node == nullptr)
            continue;
        ++seen;
        pending.push_back(tree->GetNextSiblingElement(node, nullptr));
        pending.push_back(tree->GetFirstChildElement(node, nullptr));
        std::vector<std::u16string> readings;
        const Reading nodeText = NodeText(text, node);
        Require(nodeText.result == 0 || nodeText.result == QEXML3_TEXT_UNDECODABLE, "a read answers 0 or -2");
        if (nodeText.result == 0)
            readings.push_back(nodeText.text);
        char16_t name[256];
        for (int32_t i = 0; i < 4 && tree->GetAttributeAt(node, i, name, 256) != nullptr; ++i) {
            const Reading value = Value(text, node, name);
            Require(value.result == 0 || value.result == QEXML3_TEXT_UNDECODABLE, "a read answers 0 or -2");
            if (value.result == 0)
                readings.push_back(value.text);
        }
        for (const std::u16string &reading : readings)
            if (AllowedEverywhere(reading))
                RoundTrip(reading, false);
    }
}

} // namespace

int FuzzText(const uint8_t *data, std::size_t size) {
    Input input(data, size);
    const uint8_t control = input.byte();
    const std::u16string units = UnitsOf(input.rest());
    if ((control & 1) == 0)
        RoundTrip(units, (control & 2) != 0, (control & 8) != 0, (control & 8) != 0 ? (control >> 4) & 7 : 1);
    else
        ReadDocument(units, (control & 4) != 0);
    return 0;
}

} // namespace qexml3::fuzz
