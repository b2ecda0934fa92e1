// Input: one control byte, the edits, then the bytes of a file.
//   bit 0     QEXML3_XML_ENCODINGS
//   bits 1-3  the number of edits, each three bytes: the kind, the element
//             it works on (by its place in document order) and a choice of
//             name or value
// A file loaded with QEXML3_KEEP_FORM saves unchanged as its own bytes and
// prints as it did before the save; after the edits, a save loads again to
// the edited tree: the same elements and attributes (up to entities), and
// the same print.
#include "fuzz/support.hpp"
#include "fuzz/targets.hpp"

#include <fstream>
#include <iterator>

namespace qexml3::fuzz {

namespace {

std::string ReadBack(const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Configure(const Tree &tree, uint32_t flags) {
    void *table = nullptr;
    if (tree->QueryInterface(qedk::IID_IXMLTreeOptions, &table) != 0 || table == nullptr)
        return false;
    auto *options = static_cast<qedk::IXMLTreeOptions *>(table);
    const bool set = options->SetReadOptions(flags) == 1;
    options->Release();
    return set;
}

void Elements(const Tree &tree, qedk::NodeHandle node, std::vector<qedk::NodeHandle> &out) {
    // Depth first without recursion: the next element after `node`.
    for (qedk::NodeHandle at = tree->GetFirstChildElement(node, nullptr); at != nullptr;) {
        out.push_back(at);
        if (qedk::NodeHandle child = tree->GetFirstChildElement(at, nullptr)) {
            at = child;
            continue;
        }
        while (at != nullptr && at != node) {
            if (qedk::NodeHandle next = tree->GetNextSiblingElement(at, nullptr)) {
                at = next;
                break;
            }
            at = tree->GetParentNode(at);
        }
        if (at == node)
            break;
    }
}

const char16_t *const kNames[] = {u"a", u"b", u"id", u"n"};
const char16_t *const kValues[] = {u"v", u"q\"'", u"<x>", u"", u"two words"};

void ApplyEdit(const Tree &tree, uint8_t kind, uint8_t place, uint8_t choice) {
    std::vector<qedk::NodeHandle> elements;
    Elements(tree, nullptr, elements);
    if (elements.empty())
        return;
    const qedk::NodeHandle e = elements[place % elements.size()];
    const qedk::NodeHandle other = elements[choice % elements.size()];
    const char16_t *name = kNames[choice % 4];
    const char16_t *value = kValues[choice % 5];
    switch (kind % 10) {
    case 0:
        tree->SetAttributeValue(e, name, value);
        break;
    case 1: {
        char16_t first[64];
        if (tree->GetAttributeAt(e, 0, first, 64) != nullptr)
            tree->SetAttributeValue(e, first, nullptr);
        break;
    }
    case 2:
        tree->SetNodeText(e, value);
        break;
    case 3:
        tree->InsertElementAfter(e, name);
        break;
    case 4:
        tree->InsertElementBefore(e, name);
        break;
    case 5:
        tree->AppendChildElement(e, name);
        break;
    case 6:
        tree->DeleteNode(e);
        break;
    case 7:
        tree->SetNodeName(e, name);
        break;
    case 8:
        tree->SetNodeComment(e, value[0] != 0 ? value : nullptr);
        break;
    default:
        tree->AppendNodeCopy(e, other);
        break;
    }
}

} // namespace

int FuzzForm(const uint8_t *data, std::size_t size) {
    Input input(data, size);
    const uint8_t control = input.byte();
    const uint32_t flags = QEXML3_KEEP_FORM | QEXML3_QUIET | ((control & 1) != 0 ? QEXML3_XML_ENCODINGS : 0);
    const std::size_t edits = (control >> 1) & 7;
    std::vector<uint8_t> steps;
    for (std::size_t i = 0; i < 3 * edits; ++i)
        steps.push_back(input.byte());
    const std::string bytes = input.rest();
    const auto file = ScratchFolder() / "form.xml";
    const auto saved = ScratchFolder() / "form-saved.xml";
    WriteFile(file, bytes);

    Tree tree;
    Require(Configure(tree, flags), "a tree takes the kept form");
    if (tree->LoadFromFile(Wide(file).c_str()) != 1)
        return 0;
    CheckTree(tree);
    const std::u16string printed = CheckedText(tree.get(), nullptr);
    Require(tree->SaveToFile(Wide(saved).c_str()) == 1, "an unchanged document saves");
    // UTF-16 whose first "<" stands at an odd byte keeps no form.
    const std::size_t lt = bytes.find('<');
    const bool oddUnits = (flags & QEXML3_XML_ENCODINGS) == 0 && lt != std::string::npos && lt % 2 == 1 &&
                          lt + 1 < bytes.size() && bytes[lt + 1] == 0;
    Require(oddUnits || ReadBack(saved) == bytes, "an unchanged document saves as the bytes that were read");
    Require(CheckedText(tree.get(), nullptr) == printed, "a save changes no print");

    for (std::size_t i = 0; i < edits; ++i)
        ApplyEdit(tree, steps[3 * i], steps[3 * i + 1], steps[3 * i + 2]);
    CheckTree(tree);
    CheckedText(tree.get(), nullptr);
    // Without a form the save is the module's plain one, which other targets
    // check.
    if (edits == 0 || oddUnits)
        return 0;
    // By XML's encoding rules a save may refuse what the encoding cannot hold.
    const bool written = tree->SaveToFile(Wide(saved).c_str()) == 1;
    Require(written || (flags & QEXML3_XML_ENCODINGS) != 0, "an edited document saves");
    if (!written || tree->GetFirstChildElement(nullptr, nullptr) == nullptr)
        return 0;
    Tree again;
    Require(Configure(again, flags), "a tree takes the kept form");
    Require(again->LoadFromFile(Wide(saved).c_str()) == 1, "an edited document loads again");
    Require(CanonicalElements(Skeleton(again)) == CanonicalElements(Skeleton(tree)),
            "the saved edits load again as the same elements and attributes");
    // What the edited tree prints is what it saved, and the saved file prints
    // as it was read.
    Require(CheckedText(again.get(), nullptr) == CheckedText(tree.get(), nullptr),
            "the saved edits load again to the same print");
    return 0;
}

} // namespace qexml3::fuzz
