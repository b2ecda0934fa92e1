// Input: one control byte, then the bytes to load.
//   bits 0-4  the read options: KEEP_COMMENTS, KEEP_DOCTYPE,
//             KEEP_PROCESSING_INSTRUCTIONS, KEEP_TEXT_LAYOUT, STRICT
//   bit 5     the file road (the bytes as a file) or the string road (the
//             bytes as UTF-16LE units up to the first zero unit)
//   bit 6     QEXML3_XML_ENCODINGS
// A load with read options answers 1 or 0 and leaves a tree that hangs
// together; its error has a position inside the text; a strict load that
// succeeds reads what the load without STRICT reads; with XML's encoding
// rules and the DOCTYPE kept, a strict load's saved file is taken by a
// strict load again and, where no character reference was needed, prints
// the same; and the print of what the options keep loads again and, from
// the second print on, prints the same (up to layout, without the text
// layout).
#include "fuzz/support.hpp"
#include "fuzz/targets.hpp"

namespace qexml3::fuzz {

namespace {

constexpr uint32_t kFlags = QEXML3_KEEP_COMMENTS | QEXML3_KEEP_DOCTYPE | QEXML3_KEEP_PROCESSING_INSTRUCTIONS |
                            QEXML3_KEEP_TEXT_LAYOUT | QEXML3_STRICT;

// The options table of a tree, with its own reference.
class Options {
public:
    explicit Options(const Tree &tree) {
        void *table = nullptr;
        Require(tree->QueryInterface(qedk::IID_IXMLTreeOptions, &table) == 0 && table != nullptr,
                "a tree answers its options");
        options_ = static_cast<qedk::IXMLTreeOptions *>(table);
    }
    Options(const Options &) = delete;
    Options &operator=(const Options &) = delete;
    ~Options() { options_->Release(); }
    qedk::IXMLTreeOptions *operator->() const { return options_; }

private:
    qedk::IXMLTreeOptions *options_;
};

int32_t Load(const Tree &tree, bool fileRoad, const std::string &bytes, const std::u16string &units) {
    if (!fileRoad)
        return tree->LoadFromString(units.c_str());
    const auto path = ScratchFolder() / "options.xml";
    WriteFile(path, bytes);
    return tree->LoadFromFile(Wide(path).c_str());
}

// The error record after a load: a message and a position inside the text
// after a parse error, nothing after anything else.
void CheckError(const Options &options, int32_t loaded, int64_t textSize) {
    char16_t message[64];
    int32_t written = -1;
    const int32_t fits = options->GetLastLoadError(message, 64, &written);
    Require(fits == 0 && written >= 1, "a load's message fits its buffer");
    int32_t line = -1, column = -1;
    int64_t offset = -1;
    const int32_t positioned = options->GetLastLoadErrorPosition(&line, &column, &offset);
    if (loaded == 1 || message[0] == 0) {
        Require(message[0] == 0 || loaded == 0, "a successful load keeps no message");
        Require(positioned == 0 && line == 0 && column == 0 && offset == 0, "no message, no position");
        return;
    }
    Require(positioned == 1, "a parse message has a position");
    Require(line >= 1 && column >= 1, "lines and columns count from 1");
    Require(offset >= 0 && offset <= textSize, "the offset lies inside the text");
}

std::u16string Printed(const Tree &tree) { return CheckedText(tree.get(), nullptr); }

} // namespace

int FuzzOptions(const uint8_t *data, std::size_t size) {
    Input input(data, size);
    const uint8_t control = input.byte();
    const uint32_t flags = (control & kFlags) | ((control & 0x40) != 0 ? QEXML3_XML_ENCODINGS : 0);
    const bool fileRoad = (control & 0x20) != 0;
    const std::string bytes = input.rest();
    const std::u16string units = fileRoad ? std::u16string() : UnitsOf(bytes);

    Tree tree;
    Options options(tree);
    Require(options->SetReadOptions(flags | QEXML3_QUIET) == 1, "defined options are taken");
    const int32_t loaded = Load(tree, fileRoad, bytes, units);
    Require(loaded == 0 || loaded == 1, "a load answers 1 or 0");
    CheckTree(tree);
    CheckError(options, loaded, static_cast<int64_t>(fileRoad ? bytes.size() : units.size()));
    if (loaded != 1)
        return 0;
    const std::u16string printed = Printed(tree);

    const uint32_t keep = flags & ~QEXML3_STRICT;
    if ((flags & QEXML3_STRICT) != 0) {
        Tree plain;
        Options plainOptions(plain);
        plainOptions->SetReadOptions(keep | QEXML3_QUIET);
        Require(Load(plain, fileRoad, bytes, units) == 1, "what a strict load takes, the load without it takes");
        Require(Printed(plain) == printed, "a strict load reads what the load without it reads");
    }

    // Strict with XML's encoding rules, the pair that "check --strict" uses:
    // the saved file is well-formed again. A save that fails (an encoding
    // that cannot hold a name, comment or PI) leaves nothing to judge.
    constexpr uint32_t kStrictXml = QEXML3_STRICT | QEXML3_XML_ENCODINGS | QEXML3_KEEP_DOCTYPE;
    if ((flags & kStrictXml) == kStrictXml) {
        const auto path = ScratchFolder() / "options-saved.xml";
        if (tree->SaveToFile(Wide(path).c_str()) == 1) {
            Tree saved;
            Options savedOptions(saved);
            savedOptions->SetReadOptions(flags | QEXML3_QUIET);
            if (saved->LoadFromFile(Wide(path).c_str()) != 1)
                Fail("a strict load's save is refused by a strict load: " + Printable(printed));
            CheckTree(saved);
            bool ascii = true;
            for (char16_t unit : printed)
                ascii = ascii && unit < 0x80;
            const std::u16string again = Printed(saved);
            if (ascii &&
                ((flags & QEXML3_KEEP_TEXT_LAYOUT) != 0 ? again != printed : Comparable(again) != Comparable(printed)))
                Fail("a strict load's save prints differently: " + Printable(printed));
        }
    }

    // The print loads again with the same options. A reload turns "&amp;"
    // into "&" in UTF-16 text, also in CDATA and comments, which print as
    // they stand: only a print without it is the same after another round.
    Tree second;
    Options secondOptions(second);
    secondOptions->SetReadOptions(keep | QEXML3_QUIET);
    if (printed == u"\r\n")
        return 0;
    if (second->LoadFromString(printed.c_str()) != 1)
        Fail("the print of a loaded document does not load: " + Printable(printed));
    CheckTree(second);
    const std::u16string reprinted = Printed(second);
    if (reprinted == u"\r\n" || reprinted.find(u"&amp;") != std::u16string::npos)
        return 0;
    Tree third;
    Options thirdOptions(third);
    thirdOptions->SetReadOptions(keep | QEXML3_QUIET);
    if (third->LoadFromString(reprinted.c_str()) != 1)
        Fail("a reprint does not load: " + Printable(reprinted));
    // Without the text layout, mixed content gains indentation with every
    // round, as it does without options.
    const bool same = (keep & QEXML3_KEEP_TEXT_LAYOUT) != 0 ? Printed(third) == reprinted
                                                            : Comparable(Printed(third)) == Comparable(reprinted);
    if (!same)
        Fail("a reprint prints differently: " + Printable(reprinted));
    return 0;
}

} // namespace qexml3::fuzz
