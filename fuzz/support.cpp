/*
 * Checks and helpers shared by the fuzz targets: input bytes become text or files, a loaded tree
 * is walked and printed, and the first broken rule ends the process through Fail. CheckTree
 * compares the ways of navigating one tree with each other, while CheckedText puts the print call
 * through different buffer sizes before it hands back the text. CheckReprint builds on both and
 * follows a print through two reloads, comparing flat element lists and, for the last round,
 * normalised text. The scratch folder behind ScratchFolder is shared by the whole process and made
 * on first use.
 */
#include "fuzz/support.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string_view>
#include <system_error>
#include <utility>

namespace qexml3::fuzz {

using qedk::IXMLTree3;
using qedk::NodeHandle;

// Does not return. The message is flushed first because abort need not flush streams, and abort
// also skips static destructors, so the scratch folder stays on disk after a failed check.
void Fail(const std::string &what) {
    std::fprintf(stderr, "\nqexml3 fuzz check failed: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

namespace {

// Calls a method by its index in the object's table of function pointers, with the object itself
// as first argument. The signature is built from the argument types as deduced at the call, so a
// caller must pass exactly the types the method takes: a plain nullptr or an int of another width
// would build a different function type.
template <class R, class... Args>
R CallSlot(IXMLTree3 *tree, int slot, Args... args) {
    using Fn = R(QEXML3_CALL *)(void *, Args...);
    // The object begins with the pointer to its method table, so one dereference gives the table
    // and the index picks the entry, counted from 0.
    Fn fn = (*reinterpret_cast<Fn *const *>(tree))[slot];
    return fn(tree, args...);
}

} // namespace

std::string Printable(const std::u16string &text) {
    std::string out;
    for (char16_t unit : text.substr(0, 200)) {
        if (unit >= 0x20 && unit < 0x7F) {
            out += static_cast<char>(unit);
        } else {
            // An escape takes 6 characters and a terminator, since a 16-bit unit has at most four
            // hex digits.
            char hex[12];
            std::snprintf(hex, sizeof hex, "\\u%04X", static_cast<unsigned>(unit));
            out += hex;
        }
    }
    return text.size() > 200 ? out + "..." : out;
}

namespace {

// Turns a null pointer into an empty string, because building a std::u16string from null is
// undefined.
std::u16string Copy(const char16_t *text) { return text != nullptr ? std::u16string(text) : std::u16string(); }

} // namespace

int32_t InitInstance(IXMLTree3 *tree, void *initArg, qedk::IUnknown *outer) {
    return CallSlot<int32_t>(tree, 33, initArg, outer);
}

NodeHandle GetPrevSiblingElement(IXMLTree3 *tree, NodeHandle node, const char16_t *name) {
    return CallSlot<NodeHandle>(tree, 34, node, name);
}

// Takes at most the given number of bytes and moves the position on by what it really took. With
// less left it returns the shorter remainder, and at the end an empty string, so the position
// cannot pass the end.
std::string Input::bytes(std::size_t most) {
    const std::size_t count = remaining() < most ? remaining() : most;
    std::string out(reinterpret_cast<const char *>(data_ + pos_), count);
    pos_ += count;
    return out;
}

std::string Input::rest() { return bytes(remaining()); }

// Reads the bytes as little-endian pairs up to the first zero unit, where a reader of the
// terminated string would stop too. The bytes 3C 00 61 00 00 00 62 00 give "<a"; an odd last byte
// is dropped.
std::u16string UnitsOf(const std::string &bytes) {
    std::u16string units;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // The bytes go through uint8_t because char may be signed: a low byte of 0xE9 would
        // otherwise widen to a negative number and set the high half of the unit.
        const auto unit =
            static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8));
        if (unit == 0)
            break;
        units += unit;
    }
    return units;
}

// Returns the print of a node after checking the sizes and counts that GetXmlText reports. The
// probe picks the negative size and the truncated size, so the same probe repeats the same calls.
std::u16string CheckedText(IXMLTree3 *tree, NodeHandle node, uint32_t probe) {
    int32_t written = -1;
    const int32_t needed = tree->GetXmlText(node, nullptr, 0, &written);
    Require(needed >= 1, "GetXmlText measures at least the terminator");
    Require(written == 0, "GetXmlText sets the written count to 0 when it only measures");

    char16_t untouched = u'#';
    Require(tree->GetXmlText(node, &untouched, 0, &written) == needed && untouched == u'#' && written == 0,
            "GetXmlText with a size of 0 only measures");
    // The size lies between -1 and -1000; a probe of 1234 gives -235.
    Require(tree->GetXmlText(node, &untouched, -1 - static_cast<int32_t>(probe % 1000), &written) == needed &&
                untouched == u'#' && written == 0,
            "GetXmlText with a negative size writes nothing and measures");

    const auto count = static_cast<std::size_t>(needed);
    // The spare units hold a marker: the one just behind the terminator must still be '#'
    // afterwards, or the call wrote past the size it was given.
    std::vector<char16_t> full(count + 2, u'#');
    Require(tree->GetXmlText(node, full.data(), needed, &written) == 0, "GetXmlText returns 0 when the text fits");
    Require(written == needed, "GetXmlText counts the terminator among the units written");
    Require(full[count - 1] == 0 && full[count] == u'#', "GetXmlText ends the text with one terminator");
    const std::u16string text(full.data(), count - 1);
    Require(text.find(u'\0') == std::u16string::npos, "GetXmlText gives a text without zero units");

    std::vector<char16_t> larger(count + 5, u'#');
    Require(tree->GetXmlText(node, larger.data(), needed + 5, nullptr) == 0 &&
                std::u16string(larger.data(), count - 1) == text && larger[count - 1] == 0,
            "GetXmlText into a larger buffer gives the same text");

    // An empty text needs 1 unit, which leaves no smaller positive size to try and would make the
    // modulo below divide by zero.
    if (needed > 1) {
        // Picks a size from 1 to needed - 1. With needed 6 and probe 7 it is 1 + 7 % 5 = 3: two
        // units and the terminator, or one unit and the terminator if the second unit is the first
        // half of a pair.
        const auto size = static_cast<int32_t>(1 + probe % static_cast<uint32_t>(needed - 1));
        std::vector<char16_t> cut(static_cast<std::size_t>(size));
        Require(tree->GetXmlText(node, cut.data(), size, &written) == needed,
                "GetXmlText reports the size needed when it truncates");
        // The cut leaves out a first half of a pair that would end it.
        std::size_t kept = static_cast<std::size_t>(size) - 1;
        if (kept > 0 && text[kept - 1] >= 0xD800 && text[kept - 1] <= 0xDBFF)
            --kept;
        Require(written == static_cast<int32_t>(kept) + 1, "GetXmlText counts the units it kept when it truncates");
        Require(cut[kept] == 0 && std::u16string(cut.data(), kept) == text.substr(0, kept),
                "GetXmlText truncates to a terminated prefix of the text that ends at a whole character");
    }
    Require(tree->GetXmlText(node, nullptr, 0, nullptr) == needed, "GetXmlText measures the same twice");
    return text;
}

// Visits the tree from the document node with an explicit stack, so deep nesting does not use up
// the call stack, and returns the number of nodes seen, the document node included. The limit must
// be no smaller than the node count of a sound tree, since passing it is taken as a cycle.
std::size_t CheckTree(const Tree &tree, std::size_t limit) {
    IXMLTree3 *t = tree.get();
    const NodeHandle document = tree.document();
    Require(t->GetDocumentNode() == document, "the document node never changes");
    Require(t->GetParentNode(nullptr) == nullptr && t->GetParentNode(document) == nullptr,
            "the document node has no parent");
    Require(t->GetNextSiblingElement(nullptr, nullptr) == nullptr, "a null node has no next sibling");
    Require(GetPrevSiblingElement(t, nullptr, nullptr) == nullptr, "the document node has no previous sibling");
    Require(t->GetChildElementCount(nullptr, nullptr) == t->GetChildElementCount(document, nullptr),
            "a null node stands for the document node");

    std::size_t seen = 0;
    std::vector<NodeHandle> pending{document};
    std::vector<NodeHandle> children;
    char16_t nameBuffer[64];
    while (!pending.empty()) {
        const NodeHandle node = pending.back();
        pending.pop_back();
        if (++seen > limit)
            Fail("the tree has more nodes than it can hold: a cycle");

        children.clear();
        for (NodeHandle child = t->GetFirstChildElement(node, nullptr); child != nullptr;
             child = t->GetNextSiblingElement(child, nullptr)) {
            // The sibling loop needs its own bound: a ring of siblings would keep it running
            // before the node count above could grow.
            children.push_back(child);
            if (children.size() > limit)
                Fail("a sibling list does not end: a cycle");
        }
        Require(t->GetChildElementCount(node, nullptr) == static_cast<int32_t>(children.size()),
                "the child count matches the children found by iteration");

        // Lists are filled in sibling order, so they hold the expected answers of the lookups by
        // name. For children a, b, a the list of "a" has the first and third child: the count is
        // 2, and the next "a" after the first child is the third.
        std::map<std::u16string, std::vector<NodeHandle>> byName;
        for (std::size_t i = 0; i < children.size(); ++i) {
            const NodeHandle child = children[i];
            Require(child != document, "the document node is no one's child");
            Require(t->GetParentNode(child) == node, "every child names its parent");
            Require(GetPrevSiblingElement(t, child, nullptr) == (i > 0 ? children[i - 1] : nullptr),
                    "previous sibling undoes next sibling");
            const char16_t *name = t->GetNodeName(child);
            Require(name != nullptr, "every node has a name, maybe empty");
            byName[name].push_back(child);
        }
        for (const auto &[name, list] : byName) {
            Require(t->GetChildElementCount(node, name.c_str()) == static_cast<int32_t>(list.size()),
                    "the count by name matches the children of that name");
            Require(t->GetFirstChildElement(node, name.c_str()) == list.front(),
                    "the first child by name is the first of that name");
            for (std::size_t i = 0; i < list.size(); ++i) {
                Require(t->GetNextSiblingElement(list[i], name.c_str()) ==
                            (i + 1 < list.size() ? list[i + 1] : nullptr),
                        "next sibling by name skips other names");
                Require(GetPrevSiblingElement(t, list[i], name.c_str()) == (i > 0 ? list[i - 1] : nullptr),
                        "previous sibling by name skips other names");
            }
        }

        const int32_t attributes = t->GetAttributeCount(node);
        Require(attributes >= 0, "attribute counts are not negative");
        std::map<std::u16string, const char16_t *> firstValue;
        for (int32_t i = 0; i < attributes; ++i) {
            nameBuffer[0] = u'#';
            const char16_t *value = t->GetAttributeAt(node, i, nameBuffer, 64);
            Require(value != nullptr, "every attribute below the count is there");
            std::u16string attributeName(nameBuffer);
            // Compares pointers, not texts: both calls must hand out the same stored value.
            Require(t->GetAttributeAt(node, i, nullptr, 0) == value, "the value does not depend on the name buffer");
            // A name of 63 units and its terminator fill the buffer exactly, so it may be the
            // start of a longer name and is not looked up.
            if (attributeName.empty() || attributeName.size() >= 63)
                continue; // did not fit the buffer, or the empty name, which the buffer can not tell apart
            // emplace leaves an existing entry alone, so for a repeated attribute name the value
            // of the first one stays, which is what the lookup by name must return.
            firstValue.emplace(attributeName, value);
        }
        Require(t->GetAttributeAt(node, attributes, nameBuffer, 64) == nullptr &&
                    t->GetAttributeAt(node, -1, nameBuffer, 64) == nullptr,
                "no attribute outside the count");
        for (const auto &[name, value] : firstValue)
            Require(t->GetAttributeValue(node, name.c_str()) == value,
                    "the value by name is the first attribute of that name");

        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return seen;
}

// Flattens the tree into elements in document order, each with its depth. Order and depth together
// fix the shape, so two trees can be compared without their handles: <a><b/><c/></a> gives a at 0,
// b at 1 and c at 1. The capacity is the size of the attribute name buffer and must be at least 1.
std::vector<Element> Skeleton(const Tree &tree, std::size_t capacity) {
    IXMLTree3 *t = tree.get();
    std::vector<Element> out;
    std::vector<std::pair<NodeHandle, std::size_t>> pending;
    for (NodeHandle child = t->GetFirstChildElement(nullptr, nullptr); child != nullptr;
         child = t->GetNextSiblingElement(child, nullptr))
        pending.emplace_back(child, 0);
    // The stack is popped from its end, so siblings go in reversed to come out first to last.
    std::reverse(pending.begin(), pending.end());
    std::vector<std::pair<NodeHandle, std::size_t>> children;
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        Element element{depth, Copy(t->GetNodeName(node)), {}};
        const int32_t count = t->GetAttributeCount(node);
        for (int32_t i = 0; i < count; ++i) {
            std::vector<char16_t> name(capacity, 0);
            const char16_t *value = t->GetAttributeAt(node, i, name.data(), static_cast<uint32_t>(name.size()));
            element.attributes.emplace_back(name.data(), Copy(value));
        }
        out.push_back(std::move(element));
        children.clear();
        for (NodeHandle child = t->GetFirstChildElement(node, nullptr); child != nullptr;
             child = t->GetNextSiblingElement(child, nullptr))
            children.emplace_back(child, depth + 1);
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return out;
}

// Replaces the five predefined entities until a pass finds none, so texts escaped a different
// number of times become equal: "&amp;lt;" turns into "&lt;" and then "<". Every replacement
// shortens the text, so the loop ends.
std::u16string Canonical(std::u16string text) {
    static constexpr std::pair<std::u16string_view, char16_t> Entities[] = {
        {u"&lt;", u'<'}, {u"&gt;", u'>'}, {u"&apos;", u'\''}, {u"&quot;", u'"'}, {u"&amp;", u'&'}};
    for (bool changed = true; changed;) {
        changed = false;
        std::u16string out;
        out.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            bool replaced = false;
            if (text[i] == u'&')
                for (const auto &[entity, unit] : Entities)
                    if (text.compare(i, entity.size(), entity) == 0) {
                        out += unit;
                        // Skips the entity except for one unit, which the loop's own step covers.
                        i += entity.size() - 1;
                        replaced = changed = true;
                        break;
                    }
            if (!replaced)
                out += text[i];
        }
        text = std::move(out);
    }
    return text;
}

// Brings prints to a form that ignores line breaks, tabs and the depth of escaping. Spaces stay
// and still count as a difference.
std::u16string Comparable(const std::u16string &text) {
    std::u16string out;
    for (char16_t unit : text)
        if (unit != u'\t' && unit != u'\r' && unit != u'\n')
            out += unit;
    return Canonical(std::move(out));
}

// Takes the list by value, so the caller's stays as it was. Depths and the order of attributes are
// kept and remain part of the comparison.
std::vector<Element> CanonicalElements(std::vector<Element> elements) {
    for (Element &element : elements) {
        element.name = Canonical(element.name);
        for (auto &[name, value] : element.attributes) {
            name = Canonical(name);
            value = Canonical(value);
        }
    }
    return elements;
}

// Expects the print of the loaded tree. Elements are compared after both reloads, but printed text
// only between the second and third tree: the first print may still differ from the second.
void CheckReprint(const Tree &loaded, const std::u16string &printed, std::size_t capacity, uint32_t probe) {
    Tree second;
    const int32_t reloaded = second->LoadFromString(printed.c_str());
    if (printed == u"\r\n") {
        Require(reloaded == 0, "the print of an empty document does not load");
        return;
    }
    if (reloaded != 1)
        Fail("the print of a loaded document does not load: " + Printable(printed));
    CheckTree(second);
    if (CanonicalElements(Skeleton(second, capacity)) != CanonicalElements(Skeleton(loaded, capacity)))
        Fail("a reload of the print changes the elements: " + Printable(printed));

    const std::u16string reprinted = CheckedText(second.get(), nullptr, probe);
    // A declaration without attributes prints as "<?xml?>", which loads as
    // a processing instruction, that is as nothing: the reload is empty.
    if (reprinted == u"\r\n") {
        Require(Tree()->LoadFromString(reprinted.c_str()) == 0, "the print of an empty document does not load");
        return;
    }
    Tree third;
    if (third->LoadFromString(reprinted.c_str()) != 1)
        Fail("a reprint does not load: " + Printable(reprinted));
    CheckTree(third);
    if (CanonicalElements(Skeleton(third, capacity)) != CanonicalElements(Skeleton(second, capacity)))
        Fail("a second reload changes the elements: " + Printable(reprinted));
    if (Comparable(CheckedText(third.get(), nullptr, probe)) != Comparable(reprinted))
        Fail("a reprint prints differently: " + Printable(reprinted));
}

namespace {

class Scratch {
public:
    Scratch() {
        // A run that must repeat itself names its folder: the paths that
        // the targets load and save then hold the same units every time.
        if (const char *fixed = std::getenv("QEXML3_FUZZ_SCRATCH"); fixed != nullptr && *fixed != '\0') {
            // Whatever the named folder holds is deleted first. A failed removal is not tested by
            // itself: create_directories returns false for a folder that already exists, so
            // leftovers end the run here.
            std::error_code ec;
            std::filesystem::remove_all(fixed, ec);
            if (!std::filesystem::create_directories(fixed, ec))
                Fail(std::string("cannot make the scratch folder ") + fixed);
            path_ = fixed;
            return;
        }
        std::random_device entropy;
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            auto candidate = std::filesystem::temp_directory_path() /
                             ("qexml3-fuzz-" + std::to_string(stamp) + "-" + std::to_string(entropy()));
            std::error_code ec;
            // The call returns true only if it made the folder itself, so a name that another
            // process already took leads to a new attempt with a new random number.
            if (std::filesystem::create_directory(candidate, ec))
                path_ = candidate;
        }
        if (path_.empty())
            Fail("cannot make a scratch folder");
    }
    ~Scratch() {
        // With an error code a failed removal is ignored instead of throwing out of a destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path &path() const { return path_; }

private:
    // Empty until a folder was made; the constructor's loop and its final check rely on that.
    std::filesystem::path path_;
};

} // namespace

// The folder is made at the first call and removed at normal program exit. Files in it outlive a
// single target run, so a target that reuses a name overwrites its earlier file.
const std::filesystem::path &ScratchFolder() {
    static const Scratch scratch;
    return scratch.path();
}

void WriteFile(const std::filesystem::path &file, const std::string &bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing before the test brings out errors of the last flush; the one check then covers
    // opening, writing and closing.
    out.close();
    if (!out)
        Fail("cannot write " + file.string());
}

std::u16string Wide(const std::filesystem::path &file) { return file.u16string(); }

} // namespace qexml3::fuzz
