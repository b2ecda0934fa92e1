// Every allocation can fail. Each operation below runs once to count the
// allocations it makes, then once more for each of them with that one
// failing. Every run must give back all it took, answer the operation's
// failure result (or, when no allocation failed, exactly what a run without
// faults gives) and leave a tree whose links agree and which still answers
// every operation.
#include "internal/failing_allocator.hpp"
#include "internal/tree_picture.hpp"
#include "support/files.hpp"
#include "tree/rapid_tree.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

extern "C" int32_t QEXML3_CALL DllGetClassObject(const qexml3_GUID &rclsid, const qexml3_GUID &riid, void **ppv);
extern "C" void *QEXML3_CALL GetDLLObject();

namespace {

using qedk::IXMLTree3;
using qedk::NodeHandle;
using qexml3::markup::Node;
using qexml3::test::FailingAllocations;
using qexml3::test::ReadBytes;
using qexml3::test::TempDir;
using qexml3::test::WriteBytes;

// Objects of the module, released at the end. (The host tests' helpers would
// bring in the system headers of the module loader, whose macros collide
// with the runtime's names.)
struct Releaser {
    void operator()(qedk::IUnknown *object) const noexcept { object->Release(); }
};
template <class T>
using Held = std::unique_ptr<T, Releaser>;
using Tree = Held<IXMLTree3>;

Tree MakeTree() {
    auto *tree = new qexml3::tree::CRapidTree();
    tree->AddRef();
    return Tree(tree);
}

// The whole text that GetXmlText gives for `node`.
std::u16string XmlText(IXMLTree3 *tree, NodeHandle node = nullptr) {
    const int32_t needed = tree->GetXmlText(node, nullptr, 0, nullptr);
    if (needed <= 0)
        return {};
    std::u16string text(static_cast<std::size_t>(needed), u'\0');
    int32_t written = 0;
    EXPECT_EQ(tree->GetXmlText(node, text.data(), needed, &written), 0);
    text.resize(static_cast<std::size_t>(needed - 1));
    return text;
}

std::u16string Str(const char16_t *text) { return text ? std::u16string(text) : std::u16string(u"(null)"); }

// ---- Documents ---------------------------------------------------------------

std::u16string Ascii(const std::string &text) { return std::u16string(text.begin(), text.end()); }

// Enough nodes that the pool takes blocks from the heap beyond the one inside
// the tree, and characters that each encoding spells its own way.
std::u16string Body() {
    std::u16string body = u"<library name=\"Z\u00FCrich\">";
    for (int i = 0; i < 40; ++i) {
        const std::u16string n = Ascii(std::to_string(i));
        body += u"<book id=\"b" + n + u"\" price=\"12 \u20AC\"><title>Stra\u00DFe &amp; Weg " + n + u"</title></book>";
    }
    return body + u"<![CDATA[a<b]]></library>";
}

std::u16string Declared(const char16_t *encoding) {
    std::u16string declaration = u"<?xml version=\"1.0\"";
    if (encoding != nullptr)
        declaration += u" encoding=\"" + std::u16string(encoding) + u"\"";
    return declaration + u"?>";
}

enum class Encoding { utf16le, utf8, ansi };

std::u16string DocumentIn(Encoding encoding) {
    switch (encoding) {
    case Encoding::utf16le:
        return Declared(u"UNICODE") + Body();
    case Encoding::utf8:
        return Declared(u"UTF-8") + Body();
    case Encoding::ansi:
        break;
    }
    return Declared(nullptr) + Body();
}

// Windows-1252 for the characters of these documents: Latin-1 and the euro
// sign.
std::string Ansi(const std::u16string &text) {
    std::string bytes;
    for (char16_t unit : text)
        bytes += unit == u'\u20AC' ? '\x80' : static_cast<char>(unit);
    return bytes;
}

std::string FileBytes(Encoding encoding, const std::u16string &text) {
    switch (encoding) {
    case Encoding::utf16le:
        return qexml3::test::Utf16leBytes(text, true);
    case Encoding::utf8:
        return qexml3::test::Narrow(text);
    case Encoding::ansi:
        break;
    }
    return Ansi(text);
}

// Text as a file in that encoding spells it, without a byte-order mark.
std::string Spelled(Encoding encoding, const std::u16string &text) {
    return encoding == Encoding::utf16le ? qexml3::test::Utf16leBytes(text, false) : FileBytes(encoding, text);
}

// A document of a few nodes and one text of several megabytes: it takes the
// roads of large loads, whose text and nodes come from large blocks.
std::u16string LargeDocument(Encoding encoding) {
    std::u16string text;
    const std::u16string word = u"Z\u00FCrich Stra\u00DFe ";
    while (text.size() < (std::size_t{9} << 19))
        text += word;
    return Declared(encoding == Encoding::utf8 ? u"UTF-8" : u"UNICODE") + u"<big><t>" + text +
           u"</t><u a=\"1\"/></big>";
}

// ---- What every run checks -------------------------------------------------------

// Walks the node model itself: every child names its parent, the sibling and
// attribute chains run the same both ways, and the last links are the last
// ones.
void ExpectLinksAgree(const Node *document) {
    std::vector<const Node *> pending{document};
    while (!pending.empty()) {
        const Node *node = pending.back();
        pending.pop_back();
        const Node *previous = nullptr;
        for (const Node *child = node->first_node(); child != nullptr; child = child->next_sibling()) {
            EXPECT_EQ(child->parent(), node);
            EXPECT_EQ(child->previous_sibling(), previous);
            previous = child;
            pending.push_back(child);
        }
        if (previous != nullptr) {
            EXPECT_EQ(node->last_node(), previous);
        }
        const qexml3::markup::Attribute *before = nullptr;
        for (const qexml3::markup::Attribute *a = node->first_attribute(); a != nullptr; a = a->next_attribute()) {
            EXPECT_EQ(a->parent(), node);
            EXPECT_EQ(a->previous_attribute(), before);
            before = a;
        }
        EXPECT_EQ(node->last_attribute(), before);
    }
}

// The same through the slots: counts match what iteration finds, and every
// element found names its parent.
void ExpectCountsAgree(IXMLTree3 *tree, NodeHandle parent) {
    std::vector<NodeHandle> pending{parent};
    while (!pending.empty()) {
        const NodeHandle node = pending.back();
        pending.pop_back();
        int32_t children = 0;
        for (NodeHandle child = tree->GetFirstChildElement(node, nullptr); child != nullptr;
             child = tree->GetNextSiblingElement(child, nullptr)) {
            EXPECT_EQ(tree->GetParentNode(child), node != nullptr ? node : tree->GetDocumentNode());
            ++children;
            pending.push_back(child);
        }
        EXPECT_EQ(tree->GetChildElementCount(node, nullptr), children);
        int32_t attributes = 0;
        while (tree->GetAttributeAt(node, attributes, nullptr, 0) != nullptr)
            ++attributes;
        EXPECT_EQ(tree->GetAttributeCount(node), attributes);
    }
}

// A tree after a run: its links agree, its print loads, and it takes edits
// and gives them back. (Each run also compares the print with that of a run
// without faults, which a print that loads back to itself would only repeat.)
void ExpectSound(IXMLTree3 *tree, bool reload = true) {
    ExpectLinksAgree(qexml3::tree::ToNode(tree->GetDocumentNode()));
    ExpectCountsAgree(tree, nullptr);
    const std::u16string text = XmlText(tree);
    if (reload && tree->GetFirstChildElement(nullptr, nullptr) != nullptr) {
        Tree again = MakeTree();
        EXPECT_EQ(again->LoadFromString(text.c_str()), 1);
        ExpectLinksAgree(qexml3::tree::ToNode(again->GetDocumentNode()));
    }
    const NodeHandle leaf = tree->FindNodeByPath(nullptr, u"probe\\leaf", 1);
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(tree->SetAttributeValue(leaf, u"k", u"v"), 1);
    EXPECT_EQ(tree->SetNodeText(leaf, u"t"), 1);
    EXPECT_EQ(Str(tree->GetAttributeValue(leaf, u"k")), u"v");
    EXPECT_EQ(Str(tree->GetNodeText(leaf)), u"t");
    EXPECT_EQ(tree->DeleteNode(tree->GetParentNode(leaf)), 1);
    EXPECT_TRUE(XmlText(tree) == text) << "the probe's edits are given back";
}

void ExpectEmpty(IXMLTree3 *tree) {
    EXPECT_EQ(qexml3::tree::ToNode(tree->GetDocumentNode())->first_node(), nullptr);
    EXPECT_EQ(XmlText(tree), XmlText(MakeTree().get()));
}

// ---- The sweep -------------------------------------------------------------------

// One run of an operation with the `failAt`-th allocation of its call
// failing (0: none); answers the allocations that the call asked for.
using Attempt = std::function<std::size_t(std::size_t failAt)>;

// A call made with allocation `failAt` failing, and what it came to.
template <class Result>
struct Armed {
    Result result;
    std::size_t count;
    bool failed;
};

template <class Call>
auto CallFailing(std::size_t failAt, Call call) -> Armed<decltype(call())> {
    FailingAllocations faults(failAt);
    auto result = call();
    return {result, faults.Count(), faults.Failed()};
}

// Runs the attempt without faults, then with each of the allocations that
// it counted failing in turn; each run must give back every block it took.
std::size_t Sweep(const std::string &operation, const Attempt &attempt) {
    attempt(0); // first calls may set up what the libraries keep for good
    std::size_t total = 0;
    for (std::size_t failAt = 0; failAt <= total; ++failAt) {
        SCOPED_TRACE(operation + ", allocation " + std::to_string(failAt) + " failing");
        const std::ptrdiff_t live = qexml3::test::LiveBlocks();
        const std::size_t count = attempt(failAt);
        EXPECT_EQ(qexml3::test::LiveBlocks(), live) << "blocks not given back";
        if (failAt == 0)
            total = count;
        else
            EXPECT_GE(count, failAt) << "the operation made fewer allocations than it did without faults";
    }
    std::printf("[  sweep   ] %-44s %3zu allocations\n", operation.c_str(), total);
    EXPECT_GT(total, 0u) << "an operation that allocates nothing proves nothing here";
    return total;
}

const char *NameOf(Encoding encoding) {
    switch (encoding) {
    case Encoding::utf16le:
        return "UTF-16LE";
    case Encoding::utf8:
        return "UTF-8";
    case Encoding::ansi:
        break;
    }
    return "ANSI";
}

const Encoding kEncodings[] = {Encoding::utf16le, Encoding::utf8, Encoding::ansi};

// ---- Loads -----------------------------------------------------------------------

Held<qedk::IXMLTreeOptions> OptionsOf(IXMLTree3 *tree) {
    void *options = nullptr;
    EXPECT_EQ(tree->QueryInterface(qedk::IID_IXMLTreeOptions, &options), QEXML3_S_OK);
    return Held<qedk::IXMLTreeOptions>(static_cast<qedk::IXMLTreeOptions *>(options));
}

Held<qedk::IXMLTreeText> TextOf(IXMLTree3 *tree) {
    void *text = nullptr;
    EXPECT_EQ(tree->QueryInterface(qedk::IID_IXMLTreeText, &text), QEXML3_S_OK);
    return Held<qedk::IXMLTreeText>(static_cast<qedk::IXMLTreeText *>(text));
}

// A tree whose loads read with `readOptions`.
Tree MakeTree(uint32_t readOptions) {
    Tree tree = MakeTree();
    EXPECT_EQ(OptionsOf(tree.get())->SetReadOptions(readOptions), 1);
    return tree;
}

// A load that fails leaves an empty document and answers 0; one that
// succeeds gives the document that a load without faults gives.
void SweepLoad(const std::string &operation, const std::function<int32_t(IXMLTree3 *)> &load, bool large,
               uint32_t readOptions = 0) {
    Tree reference = MakeTree(readOptions);
    ASSERT_EQ(load(reference.get()), 1);
    const std::u16string expected = XmlText(reference.get());
    ASSERT_NE(expected.find(u"Z\u00FCrich"), std::u16string::npos) << "the document loads with its characters";
    reference.reset();

    Sweep(operation, [&](std::size_t failAt) {
        Tree tree = MakeTree(readOptions);
        EXPECT_EQ(tree->LoadFromString(u"<old a=\"1\"/>"), 1);
        const auto call = CallFailing(failAt, [&] { return load(tree.get()); });
        if (call.failed) {
            EXPECT_EQ(call.result, 0);
            ExpectEmpty(tree.get());
        } else {
            EXPECT_EQ(call.result, 1);
            EXPECT_TRUE(XmlText(tree.get()) == expected) << "a load that succeeds gives the whole document";
        }
        ExpectSound(tree.get(), !large);
        return call.count;
    });
}

TEST(AllocationFailures, LoadFromString) {
    for (const Encoding encoding : kEncodings) {
        const std::u16string text = DocumentIn(encoding);
        SweepLoad(
            std::string("LoadFromString, declared ") + NameOf(encoding),
            [&](IXMLTree3 *tree) { return tree->LoadFromString(text.c_str()); }, false);
    }
}

// The read options keep what a default load drops, in nodes of their own,
// and check more: the same load with every option that changes what is read.
TEST(AllocationFailures, LoadFromStringWithReadOptions) {
    const std::u16string body = Body();
    const std::u16string text = Declared(u"UTF-8") + u"<!DOCTYPE library><?style sheet?><!-- first -->" +
                                body.substr(0, body.size() - 10) + u"\n  <!-- last -->\n</library>";
    const uint32_t keepAll = QEXML3_KEEP_COMMENTS | QEXML3_KEEP_DOCTYPE | QEXML3_KEEP_PROCESSING_INSTRUCTIONS |
                             QEXML3_KEEP_TEXT_LAYOUT | QEXML3_STRICT;
    {
        const Tree kept = MakeTree(keepAll);
        ASSERT_EQ(kept->LoadFromString(text.c_str()), 1);
        const std::u16string print = XmlText(kept.get());
        for (const char16_t *part : {u"first", u"last", u"DOCTYPE", u"style"})
            ASSERT_NE(print.find(part), std::u16string::npos) << "the options keep " << qexml3::test::Narrow(part);
    }
    SweepLoad(
        "LoadFromString, keeping everything, strict",
        [&](IXMLTree3 *tree) { return tree->LoadFromString(text.c_str()); }, false, keepAll);
}

TEST(AllocationFailures, LoadFromFile) {
    TempDir folder;
    for (const Encoding encoding : kEncodings) {
        const std::filesystem::path file = folder.path() / (std::string(NameOf(encoding)) + ".xml");
        WriteBytes(file, FileBytes(encoding, DocumentIn(encoding)));
        const std::u16string path = file.u16string();
        SweepLoad(
            std::string("LoadFromFile, ") + NameOf(encoding),
            [&](IXMLTree3 *tree) { return tree->LoadFromFile(path.c_str()); }, false);
    }
}

TEST(AllocationFailures, LoadFromFileLarge) {
    TempDir folder;
    for (const Encoding encoding : {Encoding::utf16le, Encoding::utf8}) {
        const std::filesystem::path file = folder.path() / (std::string(NameOf(encoding)) + "-large.xml");
        WriteBytes(file, FileBytes(encoding, LargeDocument(encoding)));
        const std::u16string path = file.u16string();
        SweepLoad(
            std::string("LoadFromFile, large, ") + NameOf(encoding),
            [&](IXMLTree3 *tree) { return tree->LoadFromFile(path.c_str()); }, true);
    }
}

// What a failed load keeps for the options' queries.
struct LoadErrorReport {
    std::u16string message;
    int32_t line = 0, column = 0;
    int64_t offset = 0;
    int32_t positioned = 0;
    bool operator==(const LoadErrorReport &other) const {
        return message == other.message && line == other.line && column == other.column && offset == other.offset &&
               positioned == other.positioned;
    }
};

LoadErrorReport ReportOf(IXMLTree3 *tree) {
    const Held<qedk::IXMLTreeOptions> options = OptionsOf(tree);
    LoadErrorReport report;
    char16_t message[256] = {};
    EXPECT_EQ(options->GetLastLoadError(message, 256, nullptr), 0);
    report.message = message;
    report.positioned = options->GetLastLoadErrorPosition(&report.line, &report.column, &report.offset);
    return report;
}

// A document that breaks off: a load answers 0 and keeps what was complete
// and where the parse stopped, which takes memory of its own; when memory
// runs out on the way, the document is empty and no parse error is kept.
TEST(AllocationFailures, LoadFromFileMalformed) {
    TempDir folder;
    for (const Encoding encoding : kEncodings) {
        const std::u16string text = DocumentIn(encoding) + u"<tail a=\"1\"";
        const std::filesystem::path file = folder.path() / (std::string(NameOf(encoding)) + "-broken.xml");
        WriteBytes(file, FileBytes(encoding, text));
        const std::u16string path = file.u16string();
        const auto start = [] { return MakeTree(QEXML3_QUIET); };
        Tree reference = start();
        ASSERT_EQ(reference->LoadFromFile(path.c_str()), 0);
        const std::u16string expected = XmlText(reference.get());
        const LoadErrorReport expectedReport = ReportOf(reference.get());
        ASSERT_EQ(expectedReport.positioned, 1);
        reference.reset();

        Sweep(std::string("LoadFromFile, malformed, ") + NameOf(encoding), [&](std::size_t failAt) {
            Tree tree = start();
            const auto call = CallFailing(failAt, [&] { return tree->LoadFromFile(path.c_str()); });
            EXPECT_EQ(call.result, 0);
            if (call.failed) {
                ExpectEmpty(tree.get());
                EXPECT_TRUE(ReportOf(tree.get()) == LoadErrorReport{}) << "no parse error is kept";
            } else {
                EXPECT_TRUE(XmlText(tree.get()) == expected);
                EXPECT_TRUE(ReportOf(tree.get()) == expectedReport);
            }
            ExpectSound(tree.get());
            return call.count;
        });
    }
}

// ---- Saves -----------------------------------------------------------------------

std::vector<std::string> NamesIn(const std::filesystem::path &folder) {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// A save that fails answers 0 and leaves the old file byte for byte (and no
// other file beside it); one that succeeds writes `expected`, what a save
// without faults writes. Neither changes the tree.
void SweepSave(const std::string &operation, IXMLTree3 *tree, const std::string &expected, bool replacing) {
    TempDir folder;
    const std::u16string before = XmlText(tree);
    const std::filesystem::path target = folder.path() / "target.xml";
    const std::u16string path = target.u16string();
    const std::string old = "<old>the file that was there</old>";
    Sweep(operation + (replacing ? ", over a file" : ", a new file"), [&](std::size_t failAt) {
        std::filesystem::remove(target);
        if (replacing)
            WriteBytes(target, old);
        const auto call = CallFailing(failAt, [&] { return tree->SaveToFile(path.c_str()); });
        if (call.failed) {
            EXPECT_EQ(call.result, 0);
            if (replacing) {
                EXPECT_EQ(ReadBytes(target), old);
                EXPECT_EQ(NamesIn(folder.path()), std::vector<std::string>{"target.xml"});
            } else {
                EXPECT_TRUE(NamesIn(folder.path()).empty());
            }
        } else {
            EXPECT_EQ(call.result, 1);
            EXPECT_TRUE(ReadBytes(target) == expected) << "a save that succeeds writes it all";
            EXPECT_EQ(NamesIn(folder.path()), std::vector<std::string>{"target.xml"});
        }
        EXPECT_TRUE(XmlText(tree) == before);
        return call.count;
    });
}

// What a save without faults writes.
std::string SavedBytes(IXMLTree3 *tree) {
    TempDir folder;
    EXPECT_EQ(tree->SaveToFile(folder.wide("reference.xml").c_str()), 1);
    return ReadBytes(folder.path() / "reference.xml");
}

TEST(AllocationFailures, SaveToFile) {
    for (const Encoding encoding : kEncodings) {
        Tree tree = MakeTree();
        ASSERT_EQ(tree->LoadFromString(DocumentIn(encoding).c_str()), 1);
        const std::string expected = SavedBytes(tree.get());
        ASSERT_NE(expected.find(Spelled(encoding, u"Z\u00FCrich")), std::string::npos)
            << "the file is in " << NameOf(encoding);
        for (const bool replacing : {true, false})
            SweepSave(std::string("SaveToFile, ") + NameOf(encoding), tree.get(), expected, replacing);
    }
}

// ---- XML's encoding rules -----------------------------------------------------------

constexpr uint32_t kXmlEncodings = QEXML3_XML_ENCODINGS | QEXML3_STRICT | QEXML3_QUIET;

std::string Utf16beBytes(const std::u16string &text) {
    std::string bytes = "\xFE\xFF";
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit >> 8);
        bytes += static_cast<char>(unit & 0xFF);
    }
    return bytes;
}

// Files in each encoding that the declaration, the mark or their absence
// choose, loaded strictly.
TEST(AllocationFailures, LoadFromFileWithXmlEncodings) {
    const struct {
        const char *name;
        std::string bytes;
    } files[] = {
        {"UTF-8 undeclared", qexml3::test::Narrow(Body())},
        {"UTF-16LE, decoded in place", FileBytes(Encoding::utf16le, DocumentIn(Encoding::utf16le))},
        {"UTF-16BE", Utf16beBytes(Declared(u"UTF-16") + Body())},
        {"ISO-8859-1", Ansi(Declared(u"ISO-8859-1") + Body())},
        {"windows-1252", Ansi(Declared(u"windows-1252") + Body())},
    };
    TempDir folder;
    for (const auto &file : files) {
        const std::filesystem::path at = folder.path() / (std::string(file.name) + ".xml");
        WriteBytes(at, file.bytes);
        const std::u16string path = at.u16string();
        SweepLoad(
            std::string("LoadFromFile, XML's encoding rules, ") + file.name,
            [&](IXMLTree3 *tree) { return tree->LoadFromFile(path.c_str()); }, false, kXmlEncodings);
    }
    // A large one in UTF-8, converted piece by piece.
    const std::filesystem::path large = folder.path() / "large.xml";
    WriteBytes(large, FileBytes(Encoding::utf8, LargeDocument(Encoding::utf8)));
    const std::u16string path = large.u16string();
    SweepLoad(
        "LoadFromFile, XML's encoding rules, large, UTF-8",
        [&](IXMLTree3 *tree) { return tree->LoadFromFile(path.c_str()); }, true, kXmlEncodings);
}

// A load that the encoding fails keeps a message of its own (one names the
// encoding) and its position, or, when memory runs out, none.
TEST(AllocationFailures, LoadFromFileWithXmlEncodingsFails) {
    const struct {
        const char *name;
        std::string bytes;
    } files[] = {
        {"an unknown encoding", qexml3::test::Narrow(Declared(u"KOI8-R") + Body())},
        {"a byte that is no UTF-8", qexml3::test::Narrow(Body()) + "\xFF"},
    };
    TempDir folder;
    for (const auto &file : files) {
        const std::filesystem::path at = folder.path() / "refused.xml";
        WriteBytes(at, file.bytes);
        const std::u16string path = at.u16string();
        Tree reference = MakeTree(kXmlEncodings);
        ASSERT_EQ(reference->LoadFromFile(path.c_str()), 0);
        const LoadErrorReport expected = ReportOf(reference.get());
        ASSERT_EQ(expected.positioned, 1) << file.name;
        reference.reset();
        Sweep(std::string("LoadFromFile, XML's encoding rules, ") + file.name, [&](std::size_t failAt) {
            Tree tree = MakeTree(kXmlEncodings);
            const auto call = CallFailing(failAt, [&] { return tree->LoadFromFile(path.c_str()); });
            EXPECT_EQ(call.result, 0);
            ExpectEmpty(tree.get());
            if (call.failed)
                EXPECT_TRUE(ReportOf(tree.get()) == LoadErrorReport{}) << "no message is kept";
            else
                EXPECT_TRUE(ReportOf(tree.get()) == expected);
            ExpectSound(tree.get());
            return call.count;
        });
    }
}

// Saves in what the declaration names, with character references for what
// the set lacks.
TEST(AllocationFailures, SaveToFileWithXmlEncodings) {
    for (const char16_t *encoding : {static_cast<const char16_t *>(nullptr), u"ISO-8859-1", u"US-ASCII", u"UTF-16BE"}) {
        Tree tree = MakeTree(kXmlEncodings);
        ASSERT_EQ(tree->LoadFromString((Declared(encoding) + Body()).c_str()), 1);
        const std::string expected = SavedBytes(tree.get());
        const std::string name = encoding == nullptr ? "undeclared" : qexml3::test::Narrow(encoding);
        const bool referenced = expected.find("&#x20AC;") != std::string::npos;
        EXPECT_EQ(referenced, encoding != nullptr && name != "UTF-16BE") << name;
        SweepSave("SaveToFile, XML's encoding rules, " + name, tree.get(), expected, true);
    }
}

// ---- The export text -------------------------------------------------------------

// A text that cannot be made answers QEXML3_TEXT_FAILED, never 0 or a size,
// with nothing of it in the buffer.
TEST(AllocationFailures, GetXmlText) {
    Tree tree = MakeTree();
    ASSERT_EQ(tree->LoadFromString(DocumentIn(Encoding::utf8).c_str()), 1);
    const std::u16string expected = XmlText(tree.get());
    const auto needed = static_cast<int32_t>(expected.size() + 1);

    Sweep("GetXmlText, into a buffer", [&](std::size_t failAt) {
        std::u16string buffer(expected.size() + 1, u'x');
        int32_t written = -7;
        const auto call = CallFailing(failAt, [&] {
            return tree->GetXmlText(nullptr, buffer.data(), static_cast<int32_t>(buffer.size()), &written);
        });
        if (call.failed) {
            EXPECT_EQ(call.result, QEXML3_TEXT_FAILED);
            EXPECT_EQ(buffer[0], u'\0');
            EXPECT_EQ(written, 0);
        } else {
            EXPECT_EQ(call.result, 0);
            EXPECT_EQ(written, needed);
            EXPECT_TRUE(buffer.substr(0, expected.size()) == expected);
        }
        ExpectSound(tree.get());
        return call.count;
    });

    Sweep("GetXmlText, measuring", [&](std::size_t failAt) {
        const auto call = CallFailing(failAt, [&] { return tree->GetXmlText(nullptr, nullptr, 0, nullptr); });
        EXPECT_EQ(call.result, call.failed ? QEXML3_TEXT_FAILED : needed);
        return call.count;
    });
}

// Text read with its references replaced: a reader that cannot make it
// answers QEXML3_TEXT_FAILED with nothing in the buffer.
TEST(AllocationFailures, TextReaders) {
    Tree tree = MakeTree();
    ASSERT_EQ(tree->LoadFromString(u"<!DOCTYPE r [<!ENTITY e 'entity &#38;#60; text'>]><r a='&e;&#9;'>&e; &lt;</r>"),
              1);
    const NodeHandle root = tree->GetFirstChildElement(nullptr, nullptr);
    const struct {
        const char *operation;
        std::u16string expected;
        std::function<int32_t(qedk::IXMLTreeText *, char16_t *, int32_t, int32_t *)> read;
    } readers[] = {
        {"GetNodeTextUnescaped", u"entity < text <",
         [&](qedk::IXMLTreeText *text, char16_t *buffer, int32_t size, int32_t *written) {
             return text->GetNodeTextUnescaped(root, buffer, size, written);
         }},
        {"GetAttributeValueUnescaped", u"entity < text\t",
         [&](qedk::IXMLTreeText *text, char16_t *buffer, int32_t size, int32_t *written) {
             return text->GetAttributeValueUnescaped(root, u"a", buffer, size, written);
         }},
    };
    for (const auto &reader : readers) {
        const Held<qedk::IXMLTreeText> text = TextOf(tree.get());
        Sweep(reader.operation, [&](std::size_t failAt) {
            std::u16string buffer(64, u'x');
            int32_t written = -7;
            const auto call = CallFailing(failAt, [&] { return reader.read(text.get(), buffer.data(), 64, &written); });
            if (call.failed) {
                EXPECT_EQ(call.result, QEXML3_TEXT_FAILED);
                EXPECT_EQ(buffer[0], u'\0');
                EXPECT_EQ(written, 0);
            } else {
                EXPECT_EQ(call.result, 0);
                EXPECT_TRUE(buffer.substr(0, reader.expected.size() + 1) == reader.expected + u'\0');
            }
            return call.count;
        });
    }
}

// ---- Edits -----------------------------------------------------------------------

// A name or value longer than a pool block, so that its copy takes a block
// of its own.
std::u16string Long(char16_t unit) { return std::u16string(5000, unit); }

// Leaves the pool's current block full: the next thing that the tree copies
// or makes takes a new block from the heap, so that every edit allocates.
void FillPool(IXMLTree3 *tree) {
    const NodeHandle root = tree->GetFirstChildElement(nullptr, nullptr);
    EXPECT_EQ(tree->SetAttributeValue(root, u"filler", Long(u'f').c_str()), 1);
    EXPECT_EQ(tree->SetAttributeValue(root, u"filler", nullptr), 1);
}

using Call = std::function<bool()>;

struct Edit {
    const char *operation;
    // Finds in `tree` (a DocumentIn(utf8) document) and `other` (a second
    // one) what the edit works on, and gives the call that makes it, which
    // answers whether its result says success. Strings are held by the test.
    std::function<Call(IXMLTree3 *tree, IXMLTree3 *other)> prepare;
};

NodeHandle Book(IXMLTree3 *tree) { return tree->FindNodeByPath(nullptr, u"library\\book", 0); }

const std::u16string &LongPath() {
    static const std::u16string path = u"library\\" + Long(u'a') + u"\\" + Long(u'b') + u"\\" + Long(u'c');
    return path;
}

const std::vector<Edit> &Edits() {
    static const std::u16string longA = Long(u'a'), longV = Long(u'v');
    static const std::u16string longEscaped = Long(u'&') + u"<\t\"";
    static const std::vector<Edit> edits = {
        {"SetNodeTextEscaped",
         [](IXMLTree3 *t, IXMLTree3 *) -> Call {
             const NodeHandle book = Book(t);
             return [=] { return TextOf(t)->SetNodeTextEscaped(book, longEscaped.c_str()) == 1; };
         }},
        {"SetAttributeValueEscaped, a new attribute",
         [](IXMLTree3 *t, IXMLTree3 *) -> Call {
             const NodeHandle book = Book(t);
             return [=] { return TextOf(t)->SetAttributeValueEscaped(book, u"new", longEscaped.c_str()) == 1; };
         }},
        {"AppendNodeCopy, from another tree",
         [](IXMLTree3 *t, IXMLTree3 *o) -> Call {
             const NodeHandle target = Book(t), source = o->FindNodeByPath(nullptr, u"library", 0);
             return [=] { return t->AppendNodeCopy(target, source) != nullptr; };
         }},
        {"AppendNodeCopy, a whole document from another tree",
         [](IXMLTree3 *t, IXMLTree3 *o) -> Call {
             const NodeHandle source = o->GetDocumentNode();
             return [=] { return t->AppendNodeCopy(nullptr, source) != nullptr; };
         }},
        {"FindNodeByPath, creating three elements",
         [](IXMLTree3 *t, IXMLTree3 *) -> Call {
             return [=] { return t->FindNodeByPath(nullptr, u"library\\shelf\\row\\place", 1) != nullptr; };
         }},
        {"FindNodeByPath, creating three long names",
         [](IXMLTree3 *t, IXMLTree3 *) -> Call {
             return [=] { return t->FindNodeByPath(nullptr, LongPath().c_str(), 1) != nullptr; };
         }},
        {"SetAttributeValue, a new attribute",
         [](IXMLTree3 *t, IXMLTree3 *) -> Call {
             const NodeHandle book = Book(t);
             return [=] { return t->SetAttributeValue(book, u"lang", u"de") == 1; };
         }},
        {"SetAttributeValue, a new long attribute",
         [](IXMLTree3 *t, IXMLTree3 *) -> Call {
             const NodeHandle book = Book(t);
             return [=] { return t->SetAttributeValue(book, longA.c_str(), longV.c_str()) == 1; };
         }},
        {"SetAttributeValue, a new value",
         [](IXMLTree3 *t, IXMLTree3 *) -> Call {
             const NodeHandle book = Book(t);
             return [=] { return t->SetAttributeValue(book, u"id", u"first") == 1; };
         }},
        {"SetAttributeInt, a new attribute",
         [](IXMLTree3 *t, IXMLTree3 *) -> Call {
             const NodeHandle book = Book(t);
             return [=] { return t->SetAttributeInt(book, u"year", -1869) == 1; };
         }},
        {"SetNodeName",
         [](IXMLTree3 *t, IXMLTree3 *) -> Call {
             const NodeHandle book = Book(t);
             return [=] { return t->SetNodeName(book, u"volume") == 1; };
         }},
        {"SetNodeText, a new text",
         [](IXMLTree3 *t, IXMLTree3 *) -> Call {
             const NodeHandle book = Book(t);
             return [=] { return t->SetNodeText(book, u"a text of its own") == 1; };
         }},
        {"SetNodeText, the text replaced",
         [](IXMLTree3 *t, IXMLTree3 *) -> Call {
             const NodeHandle title = t->FindNodeByPath(nullptr, u"library\\book\\title", 0);
             return [=] { return t->SetNodeText(title, u"a new text for the title") == 1; };
         }},
        {"SetNodeComment, a new comment",
         [](IXMLTree3 *t, IXMLTree3 *) -> Call {
             const NodeHandle book = Book(t);
             return [=] { return t->SetNodeComment(book, u"first book") != nullptr; };
         }},
        {"SetNodeComment, the comment replaced",
         [](IXMLTree3 *t, IXMLTree3 *) -> Call {
             const NodeHandle book = Book(t);
             EXPECT_NE(t->SetNodeComment(book, u"first book"), nullptr);
             FillPool(t);
             return [=] { return t->SetNodeComment(book, u"the first book of the library") != nullptr; };
         }},
        {"InsertElementAfter",
         [](IXMLTree3 *t, IXMLTree3 *) -> Call {
             const NodeHandle book = Book(t);
             return [=] { return t->InsertElementAfter(book, longA.c_str()) != nullptr; };
         }},
        {"InsertElementBefore",
         [](IXMLTree3 *t, IXMLTree3 *) -> Call {
             const NodeHandle book = Book(t);
             return [=] { return t->InsertElementBefore(book, longA.c_str()) != nullptr; };
         }},
        {"AppendChildElement",
         [](IXMLTree3 *t, IXMLTree3 *) -> Call {
             const NodeHandle book = Book(t);
             return [=] { return t->AppendChildElement(book, longA.c_str()) != nullptr; };
         }},
    };
    return edits;
}

// An edit that fails answers its failure result and leaves both trees as
// they were; one that succeeds makes the change that it makes without faults.
// The trees read with `readOptions`.
void SweepEdits(uint32_t readOptions, const char *how) {
    const std::u16string text = DocumentIn(Encoding::utf8);
    const std::u16string otherText = DocumentIn(Encoding::ansi);
    // Both trees as every run starts them, with what the edit works on.
    const auto start = [&](const Edit &edit, Tree &tree, Tree &other) {
        tree = MakeTree(readOptions);
        other = MakeTree(readOptions);
        EXPECT_EQ(tree->LoadFromString(text.c_str()), 1);
        EXPECT_EQ(other->LoadFromString(otherText.c_str()), 1);
        FillPool(tree.get());
        return edit.prepare(tree.get(), other.get());
    };
    for (const Edit &edit : Edits()) {
        Tree tree, other;
        const Call reference = start(edit, tree, other);
        const std::u16string before = XmlText(tree.get()), otherBefore = XmlText(other.get());
        ASSERT_TRUE(reference()) << edit.operation;
        const std::u16string after = XmlText(tree.get());
        ASSERT_NE(after, before) << edit.operation;
        tree.reset();
        other.reset();

        Sweep(std::string(edit.operation) + how, [&](std::size_t failAt) {
            Tree target, source;
            const Call call = start(edit, target, source);
            const auto outcome = CallFailing(failAt, call);
            if (outcome.failed) {
                EXPECT_FALSE(outcome.result);
                EXPECT_TRUE(XmlText(target.get()) == before) << "a failed edit changes nothing";
            } else {
                EXPECT_TRUE(outcome.result);
                EXPECT_TRUE(XmlText(target.get()) == after);
            }
            EXPECT_TRUE(XmlText(source.get()) == otherBefore);
            ExpectSound(target.get());
            ExpectSound(source.get());
            return outcome.count;
        });
    }
}

TEST(AllocationFailures, Edits) { SweepEdits(0, ""); }

// With the form kept, an edit notes what it changes first: a note that fails
// leaves the tree and its print as they were.
TEST(AllocationFailures, EditsKeepingTheForm) {
    SweepEdits(QEXML3_KEEP_FORM, ", form kept");
    // A delete, whose note takes the node's text out of the print.
    const std::u16string text = DocumentIn(Encoding::utf8);
    Tree reference = MakeTree(QEXML3_KEEP_FORM);
    ASSERT_EQ(reference->LoadFromString(text.c_str()), 1);
    const std::u16string before = XmlText(reference.get());
    ASSERT_EQ(reference->DeleteNode(Book(reference.get())), 1);
    const std::u16string after = XmlText(reference.get());
    ASSERT_NE(after, before);
    Sweep("DeleteNode, form kept", [&](std::size_t failAt) {
        Tree tree = MakeTree(QEXML3_KEEP_FORM);
        EXPECT_EQ(tree->LoadFromString(text.c_str()), 1);
        const NodeHandle book = Book(tree.get());
        const auto call = CallFailing(failAt, [&] { return tree->DeleteNode(book); });
        EXPECT_TRUE(XmlText(tree.get()) == (call.result == 1 ? after : before));
        ExpectSound(tree.get());
        return call.count;
    });
}

// A load that keeps the form, and the save of an edited document, which
// decodes the text again and prints around the edit.
TEST(AllocationFailures, KeptForm) {
    TempDir folder;
    for (const Encoding encoding : kEncodings) {
        const std::filesystem::path file = folder.path() / (std::string(NameOf(encoding)) + ".xml");
        const std::string bytes = FileBytes(encoding, DocumentIn(encoding));
        WriteBytes(file, bytes);
        const std::u16string path = file.u16string();
        SweepLoad(
            std::string("LoadFromFile, form kept, ") + NameOf(encoding),
            [&](IXMLTree3 *tree) { return tree->LoadFromFile(path.c_str()); }, false, QEXML3_KEEP_FORM);
        Tree tree = MakeTree(QEXML3_KEEP_FORM);
        ASSERT_EQ(tree->LoadFromFile(path.c_str()), 1);
        SweepSave(std::string("SaveToFile, form kept, ") + NameOf(encoding), tree.get(), bytes, true);
        ASSERT_EQ(tree->SetAttributeValue(Book(tree.get()), u"id", u"edited"), 1);
        ASSERT_NE(tree->InsertElementAfter(Book(tree.get()), u"added"), nullptr);
        const std::string expected = SavedBytes(tree.get());
        ASSERT_NE(expected, bytes);
        SweepSave(std::string("SaveToFile, form kept, edited, ") + NameOf(encoding), tree.get(), expected, true);
    }
}

// ---- Objects ---------------------------------------------------------------------

// Making an object that does not fit answers E_OUTOFMEMORY with a null out
// pointer, or null from GetDLLObject.
TEST(AllocationFailures, Creation) {
    const auto expectStatus = [](const Armed<int32_t> &call, void *object) {
        if (call.failed) {
            EXPECT_EQ(call.result, QEXML3_E_OUTOFMEMORY);
            EXPECT_EQ(object, nullptr);
        } else {
            EXPECT_EQ(call.result, QEXML3_S_OK);
            EXPECT_NE(object, nullptr);
        }
        if (object != nullptr)
            static_cast<qedk::IUnknown *>(object)->Release();
    };
    Sweep("DllGetClassObject", [&](std::size_t failAt) {
        void *factory = nullptr;
        const auto call = CallFailing(failAt, [&] {
            return DllGetClassObject(qedk::CLSID_CRapidTree, qedk::qecom::IID_IQEClassFactory, &factory);
        });
        expectStatus(call, factory);
        return call.count;
    });

    void *made = nullptr;
    ASSERT_EQ(DllGetClassObject(qedk::CLSID_CRapidTree, qedk::qecom::IID_IQEClassFactory, &made), QEXML3_S_OK);
    const Held<qedk::qecom::IQEClassFactory> factory(static_cast<qedk::qecom::IQEClassFactory *>(made));
    Sweep("CreateInstance", [&](std::size_t failAt) {
        void *tree = nullptr;
        const auto call =
            CallFailing(failAt, [&] { return factory->CreateInstance(nullptr, qedk::IID_IXMLTree3, &tree); });
        expectStatus(call, tree);
        return call.count;
    });
    Sweep("CreateInstanceEx", [&](std::size_t failAt) {
        void *tree = nullptr;
        const auto call = CallFailing(
            failAt, [&] { return factory->CreateInstanceEx(nullptr, nullptr, qedk::IID_IXMLTree3, &tree); });
        expectStatus(call, tree);
        return call.count;
    });
    Sweep("GetDLLObject", [&](std::size_t failAt) {
        const auto call = CallFailing(failAt, [] { return GetDLLObject(); });
        EXPECT_EQ(call.result == nullptr, call.failed);
        if (call.result != nullptr)
            static_cast<IXMLTree3 *>(call.result)->Release();
        return call.count;
    });
}

} // namespace
