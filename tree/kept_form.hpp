// The form of a document that a load with QEXML3_KEEP_FORM read: its bytes
// as they came, the road they were read on, and what the host has changed
// since. A print of what has not changed copies the text that was read; what
// has changed is printed in the module's form, fitted to its neighbours:
//
//   - every node that the load made keeps its place in the text: its strings
//     point into the parsed text, whose units stand where the document's
//     stood, so an unchanged node's markup is found from its name or value;
//   - an editing slot notes a node before it changes it, with the place of
//     its markup as read, and a node whose children change notes the parent;
//     their ancestors hold a change;
//   - a print copies an unchanged node's markup whole, and of a node that
//     holds a change its tags and the text between its children, less what
//     deleted nodes took with them (their markup and the whitespace before
//     it); a new node takes the line break and indentation of the sibling
//     before it (or after it, or one level below its parent's), a changed
//     value its attribute's quote character.
//
// The text is decoded again, as the load decoded it, only when a print needs
// it; a file saved with nothing changed gets the bytes that were read. For
// UTF-16, for well-formed UTF-8 and for an ANSI code page that gives each
// byte read back as it was the form holds no copy of them: the parse
// in place notes the character under each zero unit it writes
// (markup::Overwrites), and the text read is the parsed text with those put
// back; its bytes are that text's units (with "&amp;" where the pre-pass made
// "&"), or its UTF-8 or ANSI bytes.
#pragma once

#include "platform/platform.hpp"
#include "tree/load/xml_encoding.hpp"
#include "tree/markup/parser.hpp"
#include "tree/markup/rapidxml_config.hpp"
#include "tree/markup/serializer.hpp"
#include "tree/text_block.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace qexml3::tree {

// The notes of a parse in place: the characters that its zero units stand
// over, in blocks of kZeroBlock filled one after the other.
class ZeroNotes final : public markup::Overwrites {
public:
    static constexpr std::size_t kZeroBlock = std::size_t{1} << 16;
    ZeroNotes() noexcept = default;
    ZeroNotes(const ZeroNotes &) = delete;
    ZeroNotes &operator=(const ZeroNotes &) = delete;
    ~ZeroNotes() = default;

    void Clear() noexcept;
    std::size_t Count() const noexcept;
    std::vector<std::unique_ptr<uint8_t[]>> blocks;

private:
    void Grow() override;
};

class KeptForm {
public:
    KeptForm() noexcept = default;
    KeptForm(const KeptForm &) = delete;
    KeptForm &operator=(const KeptForm &) = delete;

    // Whether the last load kept the form, and whether it read a file.
    bool Active() const noexcept { return road_ != Road::none; }
    // The encoding of a file read by XML's encoding rules.
    std::optional<load::XmlEncoding> XmlEncodingRead() const noexcept {
        return road_ == Road::xml ? std::optional<load::XmlEncoding>(xmlEncoding_) : std::nullopt;
    }
    bool FromFile() const noexcept { return road_ == Road::narrow || road_ == Road::wide || road_ == Road::xml; }

    // Forgets the form: before a load, and after one that failed.
    void Clear() noexcept;

    // What the parse that follows is to note of what it writes over (the
    // load passes it in the parse options); KeepNarrow and KeepParsedWide
    // read it.
    markup::Overwrites *Noting() noexcept;

    // A load that kept the form. `bytes` (`size` of them, followed by two zero
    // bytes) are the source, the first "<" at byte `lt`; `parsed` is where the
    // parsed text starts. 8-bit text was converted with `codePage` from the
    // file's image; `length` units of it precede its zero unit, `textBytes`
    // bytes the zero byte that ends the 8-bit text. UTF-8 that the decode
    // found `wellFormed`, or ANSI text whose bytes each encode back from
    // their character, parsed with notes, is rebuilt from the parsed text
    // when a print needs it, and the image given back; else the form takes
    // the image. KeepWide: 16-bit text whose bytes were copied (a host's
    // string, `fromFile` false, as well as a file's).
    void KeepNarrow(TextBlock &&image, std::size_t size, std::size_t lt, platform::CodePage codePage,
                    const char16_t *parsed, std::size_t length, std::size_t textBytes, bool wellFormed);
    // 8-bit text of a file read in pieces and parsed with notes, its bytes
    // never held whole: well-formed UTF-8, or ANSI text whose bytes each
    // encode back from their character (ReturnsInAnsi). `head` holds the
    // bytes before the "<", and the text runs from there to the file's end.
    // False, and nothing kept, when the notes do not fit the parsed text.
    bool KeepParsedNarrow(std::string &&head, std::size_t size, platform::CodePage codePage, const char16_t *parsed,
                          std::size_t length);
    // Whether the `count` bytes at `bytes` (no zero among them) are the ANSI
    // code page's encoding of their own text again.
    static bool ReturnsInAnsi(const char *bytes, std::size_t count) noexcept;
    void KeepWide(TextBlock &&bytes, std::size_t size, std::size_t lt, const char16_t *parsed, std::size_t length,
                  bool fromFile);
    // 16-bit text parsed with notes, rebuilt when a print needs it: `head`
    // holds the bytes before the "<", `made` where the pre-pass made "&" of
    // "&amp;" (counted from the "<").
    void KeepParsedWide(std::string &&head, std::vector<std::size_t> &&made, std::size_t size, const char16_t *parsed,
                        std::size_t length, bool fromFile);
    // A file read by XML's encoding rules, its text decoded from byte `start`.
    void KeepXml(TextBlock &&image, std::size_t size, std::size_t start, load::XmlEncoding encoding,
                 const char16_t *parsed, std::size_t length);
    // A copy of `size` bytes for KeepWide, with the zero bytes behind them.
    static TextBlock Copy(const void *bytes, std::size_t size);

    // Called by the editing slots before they change the tree. NoteOwnChange:
    // the node's name, value or attributes change. NoteChildrenChange: a child
    // is added to `parent` or removed from it. NoteDelete: `node` leaves its
    // parent (which is noted too). The document node deleted empties the
    // document, and the form is forgotten.
    void NoteOwnChange(const markup::Node *node);
    void NoteChildrenChange(const markup::Node *parent);
    void NoteDelete(const markup::Node *node);

    // Whether the form can be printed: the text is decoded (or rebuilt) for
    // the print, unless it is a save with nothing changed (`save`), which
    // rebuilds it a piece at a time. False, and the form forgotten, when it
    // cannot.
    bool Ready(bool save = false) { return Active() && (!rebuilt_ || (save && !Changed()) || Decode()); }

    // Writes `node` and its subtree into `path` in the encoding that the file
    // was read in: the bytes that were read when nothing has changed. For a
    // form read from a file; false when the file could not be written.
    bool Save(const char16_t *path, const markup::Node *document);
    // The markup of `node`, as characters; of the document node with what
    // stood before its first "<" (byte order mark left out).
    void Print(markup::MarkupSink &out, const markup::Node *node);
    void Print(markup::MarkupStream &out, const markup::Node *node);

    // The place of a node's markup in the text, as the load read it.
    struct Place {
        std::size_t start = 0, end = 0;
        // Elements: after the name and the attributes as read; after the
        // start tag's ">" (or "/>"); the end tag's "</" (the end, when there
        // is none).
        std::size_t bodyEnd = 0, tagEnd = 0, closeStart = 0;
        bool selfClosed = false;
        bool own = false; // its own markup changed
        bool children = false;
    };

private:
    enum class Road : uint8_t { none, narrow, wide, string, xml };
    template <class Out>
    friend class FormPrinter;

    // The text as the load parsed it, before the parse wrote into it. False,
    // and the form forgotten, when the notes do not fit the parsed text.
    bool Decode();
    // The text before the parse, units [from, from + count) into `out`, from
    // the parsed text and the notes, the `zero`th on; false when the text
    // holds more zero units than notes.
    bool Rebuild(std::size_t &zero, std::size_t from, std::size_t count, char16_t *out) const noexcept;
    // The bytes read when nothing has changed, from the rebuilt text (the
    // parsed text and the notes, when the text is not rebuilt yet). False,
    // and the form forgotten, when the notes do not fit.
    bool WriteRead(platform::FileReplacement &file);
    template <class Out>
    void PrintAny(Out &out, const markup::Node *node);

    // What stood before the first "<", at byte `lt` of `bytes`, as characters.
    void KeepPrefix(const char *bytes, std::size_t lt, platform::CodePage codePage);
    bool InText(const char16_t *p) const noexcept { return p >= parsed_ && p <= parsed_ + length_ && p != nullptr; }
    std::size_t At(const char16_t *p) const noexcept { return static_cast<std::size_t>(p - parsed_); }
    bool Changed() const noexcept { return !places_.empty() || !cuts_.empty(); }
    // The place of `node`: noted, or found from its strings; false for a
    // node that the load did not make.
    bool Locate(const markup::Node *node, Place &place);
    bool Find(const markup::Node *node, Place &place);
    std::size_t End(const markup::Node *node);
    // Where the whitespace before `at` starts, not below `floor`.
    std::size_t LeadStart(std::size_t at, std::size_t floor = 0) const noexcept;
    std::size_t SkipSpace(std::size_t at) const noexcept;
    // From `from` on, past the end tag that closes an element's content; the
    // position of its "</" in `closeStart`.
    std::size_t PastEndTag(std::size_t from, std::size_t &closeStart) const noexcept;
    void Note(const markup::Node *node, bool own, bool children);

    Road road_ = Road::none;
    TextBlock raw_;        // the bytes read, two zero bytes behind them
    std::size_t size_ = 0; // how many
    std::size_t lt_ = 0;   // the first "<"
    platform::CodePage codePage_ = platform::CodePage::ansi;
    load::XmlEncoding xmlEncoding_ = load::XmlEncoding::utf8;
    const char16_t *parsed_ = nullptr; // the parsed text, in the tree's text block
    std::u16string prefix_;            // what stood before the first "<", as characters, without a byte order mark

    // Instead of the bytes read (`rebuilt_`): what stood before the first
    // "<" and behind the text's zero unit (the bytes of the 8-bit road behind
    // a NUL byte; the units of the 16-bit road from a NUL on, the odd byte of
    // an odd length with a zero byte), and the parse's notes.
    bool rebuilt_ = false;
    std::string head_, tail_;
    std::u16string tailUnits_;
    ZeroNotes notes_;

    // Decoded on demand: the text, its length up to the zero unit, and the
    // places (sorted) where the 16-bit road's pre-pass made "&" of "&amp;".
    TextBlock text_;
    std::size_t length_ = 0;
    std::vector<std::size_t> made_;
    bool decoded_ = false;

    std::unordered_map<const markup::Node *, Place> places_;
    std::vector<const markup::Node *> line_;                // Find's line of last children, kept for its room
    std::vector<std::pair<std::size_t, std::size_t>> cuts_; // what deletes took out
};

} // namespace qexml3::tree
