// What the fuzz targets share: trees made through the module's own export,
// a reader of the fuzz input, and the checks that every tree must pass.
// A failed check prints what went wrong and aborts, which the fuzzer records
// as a crash together with the input.
#pragma once

#include <qexml3/qexml3.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

extern "C" void *QEXML3_CALL GetDLLObject();

namespace qexml3::fuzz {

[[noreturn]] void Fail(const std::string &what);
inline void Require(bool ok, const char *what) {
    if (!ok)
        Fail(what);
}

// Owns the reference that GetDLLObject hands out.
class Tree {
public:
    Tree() : tree_(static_cast<qedk::IXMLTree3 *>(GetDLLObject())), document_(tree_->GetDocumentNode()) {}
    Tree(const Tree &) = delete;
    Tree &operator=(const Tree &) = delete;
    ~Tree() { tree_->Release(); }

    qedk::IXMLTree3 *operator->() const { return tree_; }
    qedk::IXMLTree3 *get() const { return tree_; }
    // The document node as the tree gave it at birth; it never changes.
    qedk::NodeHandle document() const { return document_; }

private:
    qedk::IXMLTree3 *tree_;
    qedk::NodeHandle document_;
};

// The tree object's own slots beyond IXMLTree3, called as a C host does.
int32_t InitInstance(qedk::IXMLTree3 *tree, void *initArg, qedk::IUnknown *outer);
qedk::NodeHandle GetPrevSiblingElement(qedk::IXMLTree3 *tree, qedk::NodeHandle node, const char16_t *name);

// Takes the fuzz input apart from the front; past its end every read is 0.
class Input {
public:
    Input(const uint8_t *data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return pos_ >= size_; }
    std::size_t remaining() const { return empty() ? 0 : size_ - pos_; }
    uint8_t byte() { return empty() ? 0 : data_[pos_++]; }
    uint16_t unit() { return static_cast<uint16_t>(byte() | (byte() << 8)); }
    uint32_t word() { return static_cast<uint32_t>(unit()) | (static_cast<uint32_t>(unit()) << 16); }
    bool flag() { return (byte() & 1) != 0; }
    // A number in [0, count); count must not be 0.
    std::size_t pick(std::size_t count) { return byte() % count; }
    // Up to `most` bytes.
    std::string bytes(std::size_t most);
    // The rest of the input.
    std::string rest();

private:
    const uint8_t *data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// Bytes taken as UTF-16LE units, cut at the first zero unit (an odd last
// byte is dropped).
std::u16string UnitsOf(const std::string &bytes);

// The whole text of GetXmlText for `node`, after checking the size protocol:
// the measuring call, a full buffer, a larger one, a truncating one of
// `probe` units and a negative size all answer consistently.
std::u16string CheckedText(qedk::IXMLTree3 *tree, qedk::NodeHandle node, uint32_t probe = 0);

// Walks every element-like node below the document node through the
// interface and checks that the tree hangs together: the document node is
// the one the tree was born with and has no parent; counts of children match
// iteration, by any name and by each name; first, next and previous agree;
// every child names its parent; attributes by position and by name agree.
// Returns the number of nodes seen; stops with a failure past `limit` nodes,
// which a cycle would cause.
std::size_t CheckTree(const Tree &tree, std::size_t limit = 1u << 20);

// The element skeleton of a tree in document order: each element-like
// node's depth, name and attributes, for comparing two trees.
struct Element {
    std::size_t depth;
    std::u16string name;
    std::vector<std::pair<std::u16string, std::u16string>> attributes;
    bool operator==(const Element &other) const {
        return depth == other.depth && name == other.name && attributes == other.attributes;
    }
};
// Names longer than `capacity` - 1 units read as empty.
std::vector<Element> Skeleton(const Tree &tree, std::size_t capacity = 4096);

// The text with the five predefined entities replaced by their characters,
// again and again until none is left. A print and a reload change a text
// only in ways that this undoes: printing writes "<", ">", and quotes as
// entities and "&" as "&amp;" unless it begins a reference, and the reload's
// pre-pass turns every "&amp;" into "&", also in names and CDATA, which
// printing writes as they stand.
std::u16string Canonical(std::u16string text);

// The elements with names and values Canonical.
std::vector<Element> CanonicalElements(std::vector<Element> elements);

// A printed text with what a print and a reload may change set aside: TAB,
// CR and LF (printing indents the content of elements, and a reload keeps
// that indentation in the text around it), and entities (see Canonical).
std::u16string Comparable(const std::u16string &text);

// A wide text for a failure message: ASCII as it is, the rest as \uXXXX.
std::string Printable(const std::u16string &text);

// The checks for a successful load whose document printed as `printed`: the
// print loads again, to the same elements with the same names and values up
// to entities; and the print of that loads again to a tree that prints the
// same text up to layout and entities. `capacity` bounds the names compared.
void CheckReprint(const Tree &loaded, const std::u16string &printed, std::size_t capacity, uint32_t probe);

// A fresh folder for this process, removed at exit.
const std::filesystem::path &ScratchFolder();

void WriteFile(const std::filesystem::path &file, const std::string &bytes);
std::u16string Wide(const std::filesystem::path &file);

} // namespace qexml3::fuzz
