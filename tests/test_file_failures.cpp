// Files that can not be loaded or saved, as a host meets them: every failed
// load answers 0 and leaves an empty document, also after an earlier load;
// every failed save answers 0, leaves what was there and no file beside it.
#include "support/files.hpp"
#include "support/host.hpp"

#include <functional>
#include <iterator>
#include <set>

namespace {

using namespace qexml3::test;
namespace fs = std::filesystem;

std::set<fs::path> Entries(const fs::path &folder) {
    std::set<fs::path> names;
    for (const auto &entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename());
    return names;
}

struct UnloadableCase {
    const char *what;
    // Makes the situation in the folder and gives the path to load.
    std::function<std::u16string(const TempDir &)> path;
};

const UnloadableCase UnloadableCases[] = {
    {"a missing file", [](const TempDir &dir) { return dir.wide("missing.xml"); }},
    {"a missing folder", [](const TempDir &dir) { return dir.wide("missing/file.xml"); }},
    {"an empty path", [](const TempDir &) { return std::u16string(); }},
    {"a folder",
     [](const TempDir &dir) {
         fs::create_directory(dir.path() / "folder");
         return dir.wide("folder");
     }},
    {"a path through a file",
     [](const TempDir &dir) {
         WriteBytes(dir.path() / "file.xml", "<r/>");
         return dir.wide("file.xml/inner.xml");
     }},
    {"an empty file",
     [](const TempDir &dir) {
         WriteBytes(dir.path() / "empty.xml", "");
         return dir.wide("empty.xml");
     }},
    {"a file cut inside its root element",
     [](const TempDir &dir) {
         WriteBytes(dir.path() / "cut.xml", "<r a='1'><b>text</b><c");
         return dir.wide("cut.xml");
     }},
    {"a UTF-16 file cut inside its root element",
     [](const TempDir &dir) {
         WriteBytes(dir.path() / "cut16.xml", Utf16leBytes(u"<r><b>text</b>", true));
         return dir.wide("cut16.xml");
     }},
    {"a file of zero bytes only",
     [](const TempDir &dir) {
         WriteBytes(dir.path() / "zeros.xml", std::string(64, '\0'));
         return dir.wide("zeros.xml");
     }},
};

TEST(FileFailures, LoadsThatFailLeaveAnEmptyDocument) {
    for (const UnloadableCase &c : UnloadableCases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::u16string path = c.path(dir);
        auto tree = NewTree();
        const qedk::NodeHandle document = tree->GetDocumentNode();
        ASSERT_EQ(tree->LoadFromString(u"<?xml version='1.0'?><before/>"), 1);
        EXPECT_EQ(tree->LoadFromFile(path.c_str()), 0);
        EXPECT_EQ(Utf8(XmlText(tree.get())), "\r\n");
        EXPECT_EQ(tree->GetDocumentNode(), document);
        // The tree is as good as new afterwards.
        EXPECT_NE(tree->AppendChildElement(nullptr, u"after"), nullptr);
        EXPECT_EQ(Utf8(XmlText(tree.get())), "<after/>\r\n\r\n");
    }
}

struct UnsavableCase {
    const char *what;
    // Makes the situation in the folder and gives the path to save to.
    std::function<std::u16string(const TempDir &)> path;
};

const UnsavableCase UnsavableCases[] = {
    {"a missing folder", [](const TempDir &dir) { return dir.wide("missing/file.xml"); }},
    {"an empty path", [](const TempDir &) { return std::u16string(); }},
    {"a folder that holds a file",
     [](const TempDir &dir) {
         fs::create_directory(dir.path() / "folder");
         WriteBytes(dir.path() / "folder" / "inside.xml", "kept");
         return dir.wide("folder");
     }},
    {"a path through a file",
     [](const TempDir &dir) {
         WriteBytes(dir.path() / "file.xml", "old bytes");
         return dir.wide("file.xml/inner.xml");
     }},
};

TEST(FileFailures, SavesThatFailChangeNothing) {
    for (const UnsavableCase &c : UnsavableCases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteBytes(dir.path() / "neighbour.xml", "neighbour bytes");
        const std::u16string path = c.path(dir);
        const auto before = Entries(dir.path());
        auto tree = NewTree();
        ASSERT_EQ(tree->LoadFromString(u"<r>text</r>"), 1);
        EXPECT_EQ(tree->SaveToFile(path.c_str()), 0);
        EXPECT_EQ(Entries(dir.path()), before);
        EXPECT_EQ(ReadBytes(dir.path() / "neighbour.xml"), "neighbour bytes");
        if (fs::is_directory(dir.path() / "folder")) {
            EXPECT_EQ(ReadBytes(dir.path() / "folder" / "inside.xml"), "kept");
        }
        if (fs::is_regular_file(dir.path() / "file.xml")) {
            EXPECT_EQ(ReadBytes(dir.path() / "file.xml"), "old bytes");
        }
        EXPECT_EQ(Utf8(XmlText(tree.get())), "<r>text</r>\r\n\r\n");
    }
}

// A save that succeeds over an existing file leaves that one file and
// nothing beside it, however often it is repeated.
TEST(FileFailures, SavesLeaveNoTemporaryFile) {
    TempDir dir;
    WriteBytes(dir.path() / "doc.xml", std::string(100000, 'x'));
    auto tree = NewTree();
    ASSERT_EQ(tree->LoadFromString(u"<?xml version='1.0' encoding='UTF-8'?><r a='1'/>"), 1);
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(tree->SaveToFile(dir.wide("doc.xml").c_str()), 1);
    EXPECT_EQ(Entries(dir.path()), std::set<fs::path>{"doc.xml"});
    EXPECT_EQ(ReadBytes(dir.path() / "doc.xml"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<r a=\"1\"/>");
}

#ifndef _WIN32
// A file name that is not UTF-8 reaches the file system unchanged: each of its
// bytes 0x80 to 0xFF that does not decode travels as the unit U+DC00 + byte.
// Any other unpaired surrogate names no file.
TEST(FileFailures, NamesThatAreNotUtf8KeepTheirBytes) {
    TempDir dir;
    std::u16string wide = dir.wide("");
    std::string bytes;
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        wide += static_cast<char16_t>(0xDC00 + byte);
        bytes += static_cast<char>(byte);
    }
    const std::u16string names[] = {wide + u".xml", dir.wide("") + u"\xDCFF\xDCFE.xml",
                                    dir.wide("") + u"caf\xDCE9 \u00e9.xml"};
    const std::string files[] = {bytes + ".xml", "\xFF\xFE.xml", "caf\xE9 \xC3\xA9.xml"};
    auto tree = NewTree();
    for (std::size_t i = 0; i < std::size(names); ++i) {
        SCOPED_TRACE(files[i]);
        ASSERT_EQ(tree->LoadFromString(u"<r>text</r>"), 1);
        ASSERT_EQ(tree->SaveToFile(names[i].c_str()), 1);
        EXPECT_EQ(ReadBytes(dir.path() / files[i]), "<r>text</r>");
        WriteBytes(dir.path() / files[i], "<loaded/>");
        ASSERT_EQ(tree->LoadFromFile(names[i].c_str()), 1);
        EXPECT_EQ(Utf8(XmlText(tree.get())), "<loaded/>\r\n\r\n");
    }
    const auto before = Entries(dir.path());
    for (const char16_t *name : {u"a\xDC7F.xml", u"a\xDD00.xml", u"a\xDFFF.xml", u"a\xD800.xml", u"a\xDBFF\xDBFF"}) {
        const std::u16string path = dir.wide("") + name;
        EXPECT_EQ(tree->SaveToFile(path.c_str()), 0);
        EXPECT_EQ(tree->LoadFromFile(path.c_str()), 0);
    }
    EXPECT_EQ(Entries(dir.path()), before);
}
#endif

} // namespace
