// Input: a sequence of steps, each an operation byte followed by what that
// operation reads (which tree, which handle, names, texts, numbers). Two
// trees take part; every slot of the tree's table is reachable, as are loads
// and saves in a scratch folder, copies between the trees and replacing a
// tree by a new one. After every step both trees must pass CheckTree, the
// touched tree's text must keep its size protocol, and strings that the
// trees returned must still read as they did, until that tree loads again.
#include "fuzz/support.hpp"
#include "fuzz/targets.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace qexml3::fuzz {

namespace {

using qedk::IXMLTree3;
using qedk::NodeHandle;

// Names that recur, so that lookups by name find something.
constexpr const char16_t *Names[] = {u"a",        u"b",        u"r",   u"item", u"",
                                     u"encoding", u"Encoding", u"a b", u"x\\y", u"&amp;"};

// Texts that steer a load toward the grammar's corners.
constexpr const char16_t *Documents[] = {
    u"<r a='1' b=\"2\"><a>t</a><b/><a x='y'>u<b/>v</a></r>",
    u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><r><![CDATA[1<2]]><item/></r>",
    u"<?xml version='1.0' encoding='UNICODE'?><!-- c --><r><!DOCTYPE x><a>&amp;lt;</a></r>",
    u"<r Encoding='utf-8'>\u4E00<a/>\u00E9</r>",
    u"<a></b>",
    u"<r>x</r>y",
};

// The limit is tested before path creation, setting a comment and copies, against the count that
// CheckTree gave after the previous step. The single-element inserts do not test it, so the count
// can pass 1000; there the cap of 400 steps bounds the growth.
constexpr std::size_t MaxNodes = 1000;  // copies double a tree; stop growing it past this
constexpr std::size_t MaxHandles = 256; // handles kept per tree
constexpr std::size_t MaxStrings = 64;  // returned strings kept for rereading
constexpr std::size_t ScratchFiles = 4; // file names in the scratch folder

// Pairs a pointer into the tree's own memory with a copy of the characters it showed when it was
// returned. Reading through the pointer later and comparing with the copy shows whether the tree
// changed them. The pointer may be followed only until the tree loads again or is replaced.
struct KeptString {
    const char16_t *pointer;
    std::u16string text;
};

// One tree with what the sequence has obtained from it.
struct Slot {
    Slot() = default;
    // A slot answers for the extra references counted in it; a copy would release the same ones a
    // second time.
    Slot(const Slot &) = delete;
    Slot &operator=(const Slot &) = delete;
    // Gives back the references that AddRef steps left open before the Tree goes away, however the
    // sequence ended.
    ~Slot() { renew(false); }

    // Held by pointer so that renew can put a new tree into the same slot. A raw pointer taken
    // from it earlier does not follow the exchange.
    std::unique_ptr<Tree> tree = std::make_unique<Tree>();
    // May hold the same handle more than once, and handles of nodes that were deleted since. Both
    // are wanted as operands, because deleted nodes must still answer calls.
    std::vector<NodeHandle> handles;
    std::vector<NodeHandle> comments; // the handles above that name comments
    std::vector<KeptString> strings;
    // The count that the tree object is expected to hold: 1 for the Tree itself plus one for each
    // AddRef step not yet released. The results of AddRef and Release are compared with it, so
    // both must change together.
    uint32_t references = 1;
    // Refreshed by CheckTree when the sequence starts and after each step. Within a step it is the
    // count from before that step, which is what the size tests need.
    std::size_t nodes = 1;

    IXMLTree3 *operator->() const { return tree->get(); }
    void keep(NodeHandle handle) {
        // Null and overflow are dropped silently, so callers can pass on any result without
        // testing it first.
        if (handle != nullptr && handles.size() < MaxHandles)
            handles.push_back(handle);
    }
    void keepComment(NodeHandle handle) {
        if (handle != nullptr && comments.size() < MaxHandles)
            comments.push_back(handle);
        // The handle goes into both lists: handles makes it selectable as an operand, comments
        // only marks it. As each marked handle is also offered to handles, handles is full no
        // later than comments, so a comment passed in here never becomes selectable without its
        // mark.
        keep(handle);
    }
    // Only an element or a document node takes elements and copies.
    bool isComment(NodeHandle handle) const {
        return handle != nullptr && std::find(comments.begin(), comments.end(), handle) != comments.end();
    }
    void keep(const char16_t *text) {
        // The first member takes the pointer, the second copies the characters up to the
        // terminator. An empty string is kept too; only null is left out.
        if (text != nullptr && strings.size() < MaxStrings)
            strings.push_back({text, text});
    }
    // A load voids every handle and string of the tree.
    void forget() {
        // The reference count stays as it is: a load replaces the document, not the object on
        // which the references are held.
        handles.clear();
        comments.clear();
        strings.clear();
    }
    // Drops the references that the sequence took, then the tree, and
    // starts again with a new one when asked.
    void renew(bool again) {
        // Stops at 1, because the last reference belongs to the Tree and goes with it in the reset
        // below. With a count of 3, two calls are made, and the 1 that remains is already right
        // for a new tree.
        for (; references > 1; --references)
            tree->get()->Release();
        // The lists still hold pointers into the old tree after this, but clearing them follows
        // none. Without a new tree the slot is left empty, which only the destructor asks for.
        tree.reset();
        forget();
        if (again)
            tree = std::make_unique<Tree>();
    }
};

// The files and the one folder that the sequence loads and saves, in a
// folder of their own, so that anything else found there is left over.
const std::filesystem::path &Folder() {
    // The lambda runs once per process, at the first call, and makes both levels; folders that
    // already exist are no error. The inner folder serves as a path that exists but can be neither
    // loaded nor saved over.
    static const std::filesystem::path folder = [] {
        const auto path = ScratchFolder() / "operations";
        std::filesystem::create_directories(path / "folder");
        return path;
    }();
    return folder;
}

// Index 0 gives file-0.xml, ten characters long. The directory check after a save tests for
// exactly that length, so an index of two digits would fail it.
std::filesystem::path ScratchFile(std::size_t index) { return Folder() / ("file-" + std::to_string(index) + ".xml"); }

// A name that prints and loads back as the same name.
bool PlainName(const std::u16string &name) {
    // The test for empty is needed because all_of is true for an empty range. ASCII letters alone
    // pass: item does, while a name with a space, a backslash or an entity does not.
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char16_t c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    });
}

// Null and text of whitespace alone both give the empty string. Canonical comes first, and its
// result is trimmed: for two spaces, a b and a line end, the first kept position is 2 and the last
// 4, so 4 - 2 + 1 = 3 characters remain.
std::u16string Trimmed(const char16_t *text) {
    const std::u16string value = text != nullptr ? Canonical(text) : u"";
    const std::size_t first = value.find_first_not_of(u" \t\r\n");
    return first == std::u16string::npos ? u"" : value.substr(first, value.find_last_not_of(u" \t\r\n") - first + 1);
}

// Every element-like node in document order.
std::vector<NodeHandle> Elements(IXMLTree3 *t) {
    std::vector<NodeHandle> out, pending, children;
    // Null stands for the document as the place to start from. It is expanded like any node but is
    // not put out, so the result begins with the first top-level element.
    pending.push_back(nullptr);
    while (!pending.empty()) {
        const NodeHandle node = pending.back();
        pending.pop_back();
        if (node != nullptr)
            out.push_back(node);
        children.clear();
        for (NodeHandle c = t->GetFirstChildElement(node, nullptr); c != nullptr;
             c = t->GetNextSiblingElement(c, nullptr))
            children.push_back(c);
        // The stack gives back the last entry first, so children go on in reverse. For children a
        // and b, b is pushed before a; then a is popped, and all below it comes out before b.
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return out;
}

// A tree that host calls built, with plain names and no comments (printed
// as they stand, a comment may end early), prints a text that loads to the
// same elements and attributes, and the same texts as far as whitespace
// that printing adds around them, up to entities.
void CheckPrintLoadsBack(const Tree &tree) {
    IXMLTree3 *t = tree.get();
    const std::vector<NodeHandle> nodes = Elements(t);
    // One unsuitable name or any comment ends the check without a verdict, since such a print
    // promises nothing about loading back. The whole tree has to qualify before it is printed.
    for (const NodeHandle node : nodes) {
        if (!PlainName(t->GetNodeName(node)) || t->GetNodeComment(node) != nullptr)
            return;
        char16_t name[64];
        for (int32_t i = 0, count = t->GetAttributeCount(node); i < count; ++i)
            if (t->GetAttributeAt(node, i, name, 64) == nullptr || !PlainName(name))
                return;
    }
    const std::u16string printed = CheckedText(t, nullptr);
    // A lone line end is what a document prints after its document node was deleted; there are no
    // elements to compare.
    if (printed == u"\r\n")
        return;
    Tree again;
    if (again->LoadFromString(printed.c_str()) != 1)
        Fail("the print of a tree with plain names does not load: " + Printable(printed));
    // Elements are compared before texts because the loop below pairs nodes[i] with loaded[i].
    // That pairing holds only when both trees have the same elements in the same order.
    if (CanonicalElements(Skeleton(again)) != CanonicalElements(Skeleton(tree)))
        Fail("the print of a tree with plain names loads to other elements: " + Printable(printed));
    const std::vector<NodeHandle> loaded = Elements(again.get());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        // Only the start of the loaded text has to match, so it may go on after the expected part:
        // an expected two is met by a loaded two words.
        const std::u16string text = Trimmed(t->GetNodeText(nodes[i]));
        // A text of whitespace alone prints as whitespace, which loads as nothing.
        if (!text.empty() && Trimmed(again->GetNodeText(loaded[i])).compare(0, text.size(), text) != 0)
            Fail("the print of a tree with plain names loads to other texts: " + Printable(printed));
    }
}

class Sequence {
public:
    explicit Sequence(Input &input) : in_(input) {
        // Replaces the initial count of 1 by the real one, which the size tests of the first step
        // already use.
        for (Slot &slot : slots_)
            slot.nodes = CheckTree(*slot.tree);
    }

    void run() {
        // Ends when the input is used up or after 400 steps, so a long input can not make a run
        // grow without bound.
        for (int step = 0; !in_.empty() && step < 400; ++step) {
            const std::size_t touched = this->step();
            for (Slot &slot : slots_) {
                // Both trees are checked although a step names one, since copies read from the
                // other tree and must leave it intact. The second argument comes to 5000, well
                // above MaxNodes, because inserts and loads add nodes without testing that limit.
                slot.nodes = CheckTree(*slot.tree, 4 * MaxNodes + 1000);
                // The old pointer is read again after each step, so a string that was overwritten
                // shows up right after the step that did it. This covers names, texts and values
                // whose node has since been renamed, changed or deleted.
                for (const KeptString &kept : slot.strings)
                    Require(kept.text == kept.pointer, "a returned string reads as it did until the next load");
            }
            // The tree is looked up through its slot again, as the step may have replaced it. The
            // byte read here belongs to the input format: each step takes one more byte than its
            // operation reads, and moving this call changes what existing inputs mean.
            CheckedText(slots_[touched].tree->get(), nullptr, in_.byte());
        }
        for (Slot &slot : slots_)
            CheckPrintLoadsBack(*slot.tree);
    }

private:
    Slot &slot(std::size_t index) { return slots_[index]; }

    // A handle of the tree: null, the document node, or one it returned.
    NodeHandle handle(Slot &s) {
        // Byte 0 is null in all cases. With no handles kept, an odd byte gives the document node
        // and an even one null. Otherwise the byte wraps around the list: with 3 handles, byte 7
        // gives handles[1]. One byte reaches index 255 at most, so a MaxHandles above 256 would
        // keep handles that nothing can select.
        const std::size_t choice = in_.byte();
        if (choice == 0 || s.handles.empty())
            return choice % 2 == 0 ? nullptr : s.tree->document();
        return s.handles[choice % s.handles.size()];
    }

    std::u16string text() {
        // The low two bits choose the kind of text. For a recurring name the other bits choose the
        // entry without a further read: byte 20 has kind 0, and 20 >> 2 is 5, which gives
        // encoding.
        const uint8_t kind = in_.byte();
        switch (kind % 4) {
        case 0:
            return Names[(kind >> 2) % std::size(Names)];
        case 1:
            return UnitsOf(in_.bytes(2 * (1 + in_.pick(24))));
        case 2: {
            // Markup characters, the units that end runs of the 16-bit
            // grammar, and a lone surrogate.
            static constexpr char16_t Units[] = {u' ', u'<', u'>', u'&',   u'\'',  u'"',   u'\\',  u'/',
                                                 u'=', u'!', u'?', u'-',   u'[',   u']',   u'a',   u'b',
                                                 u'm', u'p', u';', 0x2200, 0x2700, 0x3C00, 0x4E20, 0xD800};
            std::u16string out;
            for (std::size_t n = in_.pick(16); n > 0; --n)
                out += Units[in_.pick(std::size(Units))];
            return out;
        }
        default:
            return std::u16string(in_.pick(300), static_cast<char16_t>(u'a' + in_.pick(3)));
        }
    }

    // A name, or null (any name) for the operations that allow it.
    const char16_t *name(std::u16string &storage, bool allowNull) {
        // The test of allowNull comes first, so no input is read for the choice when null is not
        // allowed. When null is returned, storage stays as it was.
        if (allowNull && in_.pick(4) == 0)
            return nullptr;
        // The pointer returned below points into storage, which must therefore outlive the call
        // that uses it and must not be filled again before then. Callers also compare storage with
        // the name that the tree reports.
        storage = text();
        return storage.c_str();
    }

    std::size_t step() {
        // The top bit chooses the tree and the remainder by 40 the operation: byte 138 is tree 1,
        // operation 18. Each half of the byte's range holds more than 40 values, so each operation
        // can reach either tree. A different number of operations would change what stored inputs
        // do.
        const uint8_t op = in_.byte();
        if (trace_)
            std::fprintf(stderr, "step: tree %d, operation %d\n", op >> 7, op % 40);
        const std::size_t index = (op >> 7) & 1;
        Slot &s = slot(index);
        IXMLTree3 *t = s.tree->get();
        std::u16string first, second;
        switch (op % 40) {
        case 0: { // QueryInterface
            static constexpr qedk::GUID Other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
            const qedk::GUID ids[] = {qedk::IID_IUnknown, qedk::IID_IXMLTree2, qedk::IID_IXMLTree3,
                                      qedk::IID_IClassFactory, Other};
            const std::size_t which = in_.pick(std::size(ids));
            // Starts as a value that is neither null nor the tree, so a refusal passes only if the
            // call really cleared it.
            void *out = reinterpret_cast<void *>(1);
            const int32_t status = t->QueryInterface(ids[which], &out);
            // The first three entries of ids must be answered and the rest refused, so the order
            // of that list matters here.
            if (which < 3) {
                Require(status == 0 && out == t, "the tree answers its three identifiers with itself");
                // QueryInterface raised the count by one, so the Release that gives it back must
                // return the count the slot already holds. The slot's own count stays unchanged.
                Require(t->Release() == s.references, "QueryInterface takes one reference");
            } else {
                Require(status == QEXML3_E_NOINTERFACE && out == nullptr, "the tree refuses other identifiers");
            }
            break;
        }
        case 1:
            Require(t->AddRef() == ++s.references, "AddRef returns the new count");
            break;
        case 2:
            // The last reference belongs to the Tree, so at a count of 1 the step does nothing.
            if (s.references > 1)
                Require(t->Release() == --s.references, "Release returns the remaining count");
            break;
        case 3:
            Require(t->GetDocumentNode() == s.tree->document(), "the document node never changes");
            break;
        case 4:
            s.keep(t->GetParentNode(handle(s)));
            break;
        case 5: { // FindNodeByPath
            const NodeHandle start = handle(s);
            const std::u16string path = text();
            const bool create = in_.flag();
            // Tested only after all operands are read, so skipping the operation does not shift
            // how the following bytes are understood.
            if (create && s.nodes > MaxNodes)
                break;
            const NodeHandle found = t->FindNodeByPath(start, path.c_str(), create);
            // Below a comment the path may arrive only at its own start. Everywhere else create
            // must arrive, even from null or from a node deleted earlier, and a second call that
            // may not create must lead to the same node.
            if (create && s.isComment(start)) {
                Require(found == nullptr || found == start, "FindNodeByPath makes nothing below a comment");
            } else if (create) {
                Require(found != nullptr, "FindNodeByPath with create always arrives");
                Require(t->FindNodeByPath(start, path.c_str(), 0) == found, "a created path is found again");
            }
            s.keep(found);
            break;
        }
        case 6: {
            // The handle is read in its own statement because C++ leaves open the order in which
            // the arguments of one call are evaluated. Read inside the call, the same input could
            // mean different things under different compilers.
            const NodeHandle node = handle(s);
            s.keep(t->GetFirstChildElement(node, name(first, true)));
            break;
        }
        case 7: {
            const NodeHandle node = handle(s);
            s.keep(t->GetNextSiblingElement(node, name(first, true)));
            break;
        }
        case 8: { // InsertElementAfter
            const NodeHandle node = handle(s);
            const char16_t *n = name(first, false);
            // Null, the document node and a removed node all come out with a null parent, and for
            // each of them the insert must return null.
            const NodeHandle parent = node != nullptr ? t->GetParentNode(node) : nullptr;
            const NodeHandle made = t->InsertElementAfter(node, n);
            if (parent == nullptr) {
                Require(made == nullptr, "InsertElementAfter needs a node with a parent");
            } else {
                Require(made != nullptr && t->GetParentNode(made) == parent, "InsertElementAfter inserts beside");
                Require(first == t->GetNodeName(made), "a new element has the name given");
                Require(t->GetNextSiblingElement(node, nullptr) == made, "a new element follows the node");
            }
            s.keep(made);
            break;
        }
        case 9: { // InsertElementBefore
            const NodeHandle node = handle(s);
            const char16_t *n = name(first, false);
            const NodeHandle parent = t->GetParentNode(node);
            const NodeHandle made = t->InsertElementBefore(node, n);
            // Without a parent the result is not judged here, unlike after InsertElementAfter;
            // whatever comes back is just kept.
            if (parent != nullptr) {
                Require(made != nullptr && t->GetParentNode(made) == parent, "InsertElementBefore inserts beside");
                Require(first == t->GetNodeName(made), "a new element has the name given");
                Require(GetPrevSiblingElement(t, node, nullptr) == made, "a new element precedes the node");
            }
            s.keep(made);
            break;
        }
        case 10: { // AppendChildElement
            const NodeHandle node = handle(s);
            const char16_t *n = name(first, false);
            // A null handle means the document as target, but the new element reports the document
            // node as its parent, so null is translated before the comparison.
            const NodeHandle parent = node != nullptr ? node : s.tree->document();
            const int32_t before = t->GetChildElementCount(node, nullptr);
            const NodeHandle made = t->AppendChildElement(node, n);
            if (s.isComment(node)) {
                Require(made == nullptr && t->GetChildElementCount(node, nullptr) == before,
                        "a comment takes no element");
                break;
            }
            Require(made != nullptr && t->GetParentNode(made) == parent, "AppendChildElement appends below");
            Require(t->GetNextSiblingElement(made, nullptr) == nullptr, "an appended element is the last");
            Require(t->GetChildElementCount(node, nullptr) == before + 1, "an append adds one child");
            s.keep(made);
            break;
        }
        case 11: { // DeleteNode
            const NodeHandle node = handle(s);
            // Null and the document node's own handle both mean the whole document.
            const bool document = node == nullptr || node == s.tree->document();
            // A node that an earlier delete removed has no parent either;
            // deleting it again leaves the document as it is.
            const bool removed = !document && t->GetParentNode(node) == nullptr;
            const std::u16string before = removed ? CheckedText(t, nullptr) : u"";
            Require(t->DeleteNode(node) == 1, "DeleteNode answers 1");
            // The handle is used again after its own delete on purpose. It also stays in the
            // slot's list, so later steps may pick it, and it must go on answering as a node with
            // no parent, children or attributes.
            Require(t->GetParentNode(node) == nullptr && t->GetFirstChildElement(node, nullptr) == nullptr &&
                        t->GetAttributeCount(node) == 0,
                    "a deleted node has no parent, children or attributes");
            if (document)
                Require(CheckedText(t, nullptr) == u"\r\n", "deleting the document node empties the document");
            if (removed)
                Require(CheckedText(t, nullptr) == before, "deleting a removed node leaves the document");
            break;
        }
        case 12:
            s.keep(t->GetNodeText(handle(s)));
            break;
        case 13: {
            const char16_t *n = t->GetNodeName(handle(s));
            Require(n != nullptr, "every node has a name, maybe empty");
            // Keeping the name means that a later SetNodeName must leave the old characters
            // readable, since they are reread until the next load.
            s.keep(n);
            break;
        }
        case 14: { // GetAttributeAt
            const NodeHandle node = handle(s);
            // The signed cast turns half of the byte values into negative positions: 255 becomes
            // -1. These have to be handled like any other position that names no attribute.
            const auto position = static_cast<int32_t>(static_cast<int8_t>(in_.byte()));
            const std::size_t capacity = in_.pick(12);
            // One unit more than the capacity told to the call, all filled with a mark. The last
            // unit shows a write past the end; with capacity 0 it is the only unit, so nothing at
            // all may be written.
            std::vector<char16_t> buffer(capacity + 1, u'#');
            const bool withBuffer = in_.flag();
            const char16_t *value = t->GetAttributeAt(node, position, withBuffer ? buffer.data() : nullptr,
                                                      static_cast<uint32_t>(capacity));
            Require(buffer[capacity] == u'#', "GetAttributeAt writes inside the capacity");
            if (value == nullptr || !withBuffer) {
                Require(buffer[0] == u'#', "GetAttributeAt leaves the buffer alone without a result");
            } else if (capacity == 0) {
                Require(buffer[0] == u'#', "GetAttributeAt writes nothing into a buffer of capacity 0");
            } else {
                const std::u16string written(buffer.data());
                // The terminator counts toward the capacity: with capacity 4 at most 3 units of
                // name fit. An empty result is not looked up, as it need not name anything.
                Require(written.size() < capacity, "GetAttributeAt terminates the name inside the capacity");
                if (!written.empty())
                    Require(t->GetAttributeValue(node, written.c_str()) != nullptr, "the name read back is there");
            }
            s.keep(value);
            break;
        }
        case 15: {
            const NodeHandle node = handle(s);
            const char16_t *n = name(first, true);
            s.keep(t->GetAttributeValue(node, n));
            break;
        }
        case 16: { // GetAttributeInt
            const NodeHandle node = handle(s);
            const char16_t *n = name(first, true);
            const char16_t *value = t->GetAttributeValue(node, n);
            const int32_t number = t->GetAttributeInt(node, n);
            if (value == nullptr) {
                Require(number == 0, "an absent attribute reads as 0");
            } else {
                const std::u16string v(value);
                // Nine digits reach 999999999, which fits into 32 signed bits, so stoi can not
                // overflow. Values with a sign, a space or more digits are left unjudged.
                if (!v.empty() && v.size() <= 9 && v.find_first_not_of(u"0123456789") == std::u16string::npos)
                    Require(number == std::stoi(std::string(v.begin(), v.end())), "a decimal value reads as itself");
            }
            break;
        }
        case 17:
            Require(t->GetAttributeCount(handle(s)) >= 0, "attribute counts are not negative");
            break;
        case 18:
            s.keep(t->GetNodeComment(handle(s)));
            break;
        case 19: { // SetNodeName
            const NodeHandle node = handle(s);
            const std::u16string before = t->GetNodeName(node);
            const std::u16string n = text();
            const int32_t done = t->SetNodeName(node, n.c_str());
            Require(done == 0 || done == 1, "SetNodeName answers 1 or 0");
            // One comparison covers both answers: after 1 the name must be the one given, after 0
            // the one from before, which was copied ahead of the call.
            Require((done == 1 ? n : before) == t->GetNodeName(node), "SetNodeName renames, or changes nothing");
            break;
        }
        case 20: { // SetNodeText
            const NodeHandle node = handle(s);
            const std::u16string value = text();
            const int32_t done = t->SetNodeText(node, value.c_str());
            Require(done == 0 || done == 1, "SetNodeText answers 1 or 0");
            // Holds for an empty value as well: text that was set to nothing reads as an empty
            // string, not as null.
            if (done == 1)
                Require(t->GetNodeText(node) != nullptr, "an element with text set has text");
            if (node == nullptr)
                Require(done == 0, "SetNodeText refuses the null handle");
            break;
        }
        case 21: { // SetAttributeValue
            const NodeHandle node = handle(s);
            const int32_t count = t->GetAttributeCount(node);
            // Null, meaning any name, is offered only where the node has an attribute for it to
            // stand for.
            const char16_t *n = name(first, count > 0);
            const bool remove = in_.pick(3) == 0;
            // Read for a removal too, so that both forms of the operation take their input in the
            // same way.
            second = text();
            const char16_t *old = t->GetAttributeValue(node, n);
            const int32_t done = t->SetAttributeValue(node, n, remove ? nullptr : second.c_str());
            Require(done == 0 || done == 1, "SetAttributeValue answers 1 or 0");
            if (done == 1 && !remove)
                Require(second == t->GetAttributeValue(node, n), "a value set reads back");
            if (done == 1) {
                // Removing a present attribute counts -1 and an absent one 0; setting a new one
                // counts +1 and an existing one 0. A node with 2 attributes thus has 3 after a new
                // name is set, and still 2 after a value is replaced.
                const int32_t change = remove ? (old != nullptr ? -1 : 0) : (old == nullptr ? 1 : 0);
                Require(t->GetAttributeCount(node) == count + change,
                        "SetAttributeValue adds or removes at most the one attribute");
            }
            break;
        }
        case 22: { // SetAttributeInt
            const NodeHandle node = handle(s);
            const char16_t *n = name(first, t->GetAttributeCount(node) > 0);
            const auto value = static_cast<int32_t>(in_.word());
            const int32_t done = t->SetAttributeInt(node, n, value);
            if (done == 1) {
                const std::string expected = std::to_string(value);
                // Digits and the minus sign have the same codes in UTF-16, so widening character
                // by character gives the expected text: -5 must be stored as exactly those two
                // characters.
                Require(std::u16string(expected.begin(), expected.end()) == t->GetAttributeValue(node, n),
                        "SetAttributeInt stores the decimal text");
                Require(t->GetAttributeInt(node, n) == value, "an integer set reads back");
            }
            break;
        }
        case 23: { // SetNodeComment
            const NodeHandle node = handle(s);
            const bool remove = in_.pick(3) == 0;
            const std::u16string value = text();
            // A removal adds no node, so it goes ahead in a tree that is over the limit.
            if (s.nodes > MaxNodes && !remove)
                break;
            // A removal takes out the comment right before the node, and
            // nothing else; without one it changes nothing. The comment is
            // named by setting it to its own text.
            const NodeHandle parent = remove ? t->GetParentNode(node) : nullptr;
            const char16_t *had = remove ? t->GetNodeComment(node) : nullptr;
            // The text is copied first, so the call is not given a string that belongs to the
            // comment it sets. It returns the existing comment's handle because setting a comment
            // again changes it in place, which the branch for setting checks below.
            const NodeHandle old = had != nullptr ? t->SetNodeComment(node, std::u16string(had).c_str()) : nullptr;
            const std::u16string before = remove && old == nullptr ? CheckedText(t, nullptr) : u"";
            const NodeHandle comment = t->SetNodeComment(node, remove ? nullptr : value.c_str());
            if (remove) {
                Require(comment == nullptr, "removing a comment returns null");
                Require(t->GetParentNode(node) == parent, "a removal leaves the node where it was");
                if (old != nullptr)
                    Require(t->GetParentNode(old) == nullptr && t->GetNodeComment(old) == nullptr,
                            "a removal takes out the comment before the node");
                else
                    Require(CheckedText(t, nullptr) == before, "a removal without a comment changes nothing");
            } else if (comment != nullptr) {
                Require(value == t->GetNodeComment(node), "a comment set reads back");
                Require(t->SetNodeComment(node, value.c_str()) == comment,
                        "setting a comment again changes it in place");
            }
            s.keepComment(comment);
            break;
        }
        case 24: { // LoadFromFile
            const std::size_t which = in_.pick(ScratchFiles + 2);
            // Numbers 0 to 3 are the scratch files, 4 is the folder and 5 a path whose parent does
            // not exist. A scratch file may be absent or hold anything, so its answer is not
            // judged.
            const std::filesystem::path path = which < ScratchFiles    ? ScratchFile(which)
                                               : which == ScratchFiles ? Folder() / "folder"
                                                                       : Folder() / "missing" / "file.xml";
            const int32_t loaded = t->LoadFromFile(Wide(path).c_str());
            // Done whatever the load answered, since a load that fails empties the tree as well,
            // as the check below requires for the last two paths.
            s.forget();
            if (which >= ScratchFiles)
                Require(loaded == 0 && t->GetFirstChildElement(nullptr, nullptr) == nullptr,
                        "a folder or a missing file loads nothing");
            break;
        }
        case 25: { // LoadFromString
            const std::u16string document =
                in_.flag() ? std::u16string(Documents[in_.pick(std::size(Documents))]) : text();
            const int32_t loaded = t->LoadFromString(document.c_str());
            Require(loaded == 0 || loaded == 1, "a load answers 1 or 0");
            s.forget();
            break;
        }
        case 26: { // SaveToFile
            const std::size_t which = in_.pick(ScratchFiles + 1);
            if (which == ScratchFiles) {
                Require(t->SaveToFile(Wide(Folder() / "folder").c_str()) == 0, "a folder can not be saved over");
                Require(std::filesystem::is_directory(Folder() / "folder"), "a failed save leaves the folder");
            } else {
                Require(t->SaveToFile(Wide(ScratchFile(which)).c_str()) == 1,
                        "a save into the scratch folder succeeds");
            }
            std::size_t entries = 0;
            for (const auto &entry : std::filesystem::directory_iterator(Folder())) {
                const std::string file = entry.path().filename().string();
                Require(file == "folder" || (file.rfind("file-", 0) == 0 && file.size() == 10),
                        "a save leaves no other file behind");
                ++entries;
            }
            // Four files and the folder make at most 5 entries; there are fewer while some file
            // has not been written yet.
            Require(entries <= ScratchFiles + 1, "a save leaves no other file behind");
            break;
        }
        case 27: { // SetFilePath
            const std::u16string path = in_.flag() ? std::u16string(250 + in_.pick(20), u'p') : text();
            Require(t->SetFilePath(path.c_str()) == 1, "SetFilePath answers 1");
            break;
        }
        case 28: {
            const NodeHandle node = handle(s);
            Require(t->GetChildElementCount(node, name(first, true)) >= 0, "child counts are not negative");
            break;
        }
        case 29:
            t->Reserved1(in_.word());
            break;
        case 30:
            CheckedText(t, handle(s), in_.unit());
            break;
        case 31:
            Require(t->Reserved2(in_.word()) == 0, "Reserved2 answers 0");
            break;
        case 32: { // AppendNodeCopy, from either tree
            const NodeHandle target = handle(s);
            Slot &from = slot(in_.pick(2));
            const NodeHandle source = in_.pick(8) == 0 ? nullptr : handle(from);
            // Adds the sizes of both whole trees, an upper bound even when only a part is copied.
            // When both are the same tree this limits doubling: 500 + 500 is allowed, 501 + 501 is
            // not.
            if (s.nodes + from.nodes > MaxNodes)
                break;
            // Printed before the copy is made, because the target may be the source itself or lie
            // inside it. The source then contains its own copy afterwards and would print
            // differently.
            const std::u16string expected = source != nullptr ? CheckedText(from.tree->get(), source) : u"";
            const NodeHandle copy = t->AppendNodeCopy(target, source);
            if (source == nullptr) {
                Require(copy == nullptr, "copying nothing gives null");
            } else if (s.isComment(target)) {
                Require(copy == nullptr, "a comment takes no copy");
            } else {
                Require(copy != nullptr, "a copy is made");
                Require(t->GetParentNode(copy) == (target != nullptr ? target : s.tree->document()),
                        "a copy goes below the target");
                if (CheckedText(t, copy) != expected)
                    Fail("a copy prints as its source did: " + Printable(expected));
            }
            // The copy of a comment is a comment too and needs the mark, or later steps would
            // expect it to take elements. The mark is looked up in the source's slot, which may be
            // the other one.
            if (from.isComment(source))
                s.keepComment(copy);
            else
                s.keep(copy);
            break;
        }
        case 33:
            Require(InitInstance(t, nullptr, in_.flag() ? reinterpret_cast<qedk::IUnknown *>(t) : nullptr) == 0,
                    "InitInstance answers 0");
            break;
        case 34: {
            const NodeHandle node = handle(s);
            s.keep(GetPrevSiblingElement(t, node, name(first, true)));
            break;
        }
        case 35: { // a file of raw bytes, to load later
            // At most 63 bytes, with no need to be XML. The loads of operation 24 choose among the
            // same four names and so come across them.
            WriteFile(ScratchFile(in_.pick(ScratchFiles)), in_.bytes(in_.pick(64)));
            break;
        }
        case 36: // a new tree in place of this one; copies taken from it stay in the other
            // From here on t points to the tree that is gone, so nothing after this may use it in
            // this step. The slot also starts again without handles or strings and with a
            // reference count of 1.
            s.renew(true);
            break;
        case 37: { // the whole other document, copied in
            Slot &from = slot(1 - index);
            if (s.nodes + from.nodes > MaxNodes)
                break;
            const NodeHandle target = handle(s);
            // A comment as target gives null, which keep drops. The copied document otherwise
            // becomes an operand like any other handle.
            s.keep(t->AppendNodeCopy(target, from.tree->document()));
            break;
        }
        case 38: { // a node that a deleted node held, still usable
            const NodeHandle node = handle(s);
            // Taken before the delete, because afterwards the node reports no children. The kept
            // handle lets later steps work on a node whose parent was removed.
            const NodeHandle child = t->GetFirstChildElement(node, nullptr);
            t->DeleteNode(node);
            s.keep(child);
            break;
        }
        default: { // save, then load what was saved
            // Checks the print while the tree is still as the steps built it; the load below
            // replaces that state. The save has to succeed, but the load may answer 0, since names
            // that are not plain need not load back.
            CheckPrintLoadsBack(*s.tree);
            const auto path = ScratchFile(in_.pick(ScratchFiles));
            Require(t->SaveToFile(Wide(path).c_str()) == 1, "a save into the scratch folder succeeds");
            const int32_t loaded = t->LoadFromFile(Wide(path).c_str());
            Require(loaded == 0 || loaded == 1, "a load answers 1 or 0");
            s.forget();
            break;
        }
        }
        return index;
    }

    // Only referred to, so the caller's Input must outlive the sequence.
    Input &in_;
    std::array<Slot, 2> slots_;
    // QEXML3_FUZZ_TRACE=1 names each step on stderr, for reading a crash input.
    const bool trace_ = std::getenv("QEXML3_FUZZ_TRACE") != nullptr;
};

} // namespace

int FuzzOperations(const uint8_t *data, std::size_t size) {
    Input input(data, size);
    // libFuzzer calls the entry point many times in one process, so files from an earlier input
    // would otherwise be loaded by this one and its result could not be repeated alone. The error
    // code keeps a failed removal from throwing.
    for (std::size_t i = 0; i < ScratchFiles; ++i) {
        std::error_code ec;
        std::filesystem::remove(ScratchFile(i), ec);
    }
    // The temporary ends with this statement, and its slots then release the references and trees
    // still held, before the next input starts.
    Sequence(input).run();
    return 0;
}

} // namespace qexml3::fuzz
