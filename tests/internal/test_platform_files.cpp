// Files through the platform layer: whole reads and safe replacement.
#include "platform/platform.hpp"
#include "support/files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qexml3::platform {
namespace {

namespace fs = std::filesystem;
using qexml3::test::ReadBytes;
using qexml3::test::TempDir;
using qexml3::test::WriteBytes;

// The size is passed along, so zero bytes within the contents are written too.
bool Replace(const std::u16string &path, const std::string &bytes) {
    return replace_file(path.c_str(), bytes.data(), bytes.size());
}

// Directory order is unspecified, so callers compare the count, or the names where a single entry
// is expected.
std::vector<std::string> Names(const fs::path &folder) {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// Being longer than what replaces it, this text would leave a visible tail if a save overwrote the
// file without cutting it.
const std::string kOld = "old contents, longer than the new ones\r\n";

TEST(ReplaceFile, WritesNewAndExistingFilesWhole) {
    TempDir dir;
    // Ten bytes: three for the opening tag, the three odd ones and four for the closing tag.
    // Without the length the string would stop at the zero.
    const std::string bytes("<r>\0\x01\xFF</r>", 10);
    ASSERT_TRUE(Replace(dir.wide("new.xml"), bytes));
    EXPECT_EQ(ReadBytes(dir.path() / "new.xml"), bytes);

    WriteBytes(dir.path() / "old.xml", kOld);
    ASSERT_TRUE(Replace(dir.wide("old.xml"), "<s/>"));
    EXPECT_EQ(ReadBytes(dir.path() / "old.xml"), "<s/>");

    // Empty contents make an empty file; they do not remove it.
    ASSERT_TRUE(Replace(dir.wide("old.xml"), ""));
    EXPECT_TRUE(fs::exists(dir.path() / "old.xml"));
    EXPECT_EQ(fs::file_size(dir.path() / "old.xml"), 0u);
    // No temporary file stays behind.
    EXPECT_EQ(Names(dir.path()).size(), 2u);
}

TEST(ReplaceFile, FailuresLeaveEverythingAsItWas) {
    TempDir dir;
    WriteBytes(dir.path() / "old.xml", kOld);
    fs::create_directory(dir.path() / "folder");
    // The file inside shows that a save aimed at the folder neither replaces nor empties it.
    WriteBytes(dir.path() / "folder" / "inside.txt", "kept");

    struct Case {
        const char *what;
        std::u16string path;
    };
    const Case cases[] = {
        {"a missing folder", dir.wide(fs::path("missing") / "x.xml")},
        {"a folder as target", dir.wide("folder")},
        {"a file used as a folder", dir.wide(fs::path("old.xml") / "x.xml")},
        {"an empty path", u""},
    };
    for (const Case &c : cases)
        EXPECT_FALSE(Replace(c.path, "<new/>")) << c.what;
    // A null path can't be held in the table's string, so it is tried separately.
    EXPECT_FALSE(replace_file(nullptr, "x", 1));

    EXPECT_EQ(ReadBytes(dir.path() / "old.xml"), kOld);
    EXPECT_TRUE(fs::is_directory(dir.path() / "folder"));
    EXPECT_EQ(Names(dir.path() / "folder"), std::vector<std::string>{"inside.txt"});
    EXPECT_EQ(ReadBytes(dir.path() / "folder" / "inside.txt"), "kept");
    // The two entries are old.xml and folder, so no failed save left a temporary file or created
    // the missing folder.
    EXPECT_EQ(Names(dir.path()).size(), 2u);
}

TEST(InputFile, ReadsARegularFileWhole) {
    TempDir dir;
    // The zero and the line ending show that reading neither stops early nor translates bytes.
    const std::string bytes("a\0b\r\n", 5);
    WriteBytes(dir.path() / "in.bin", bytes);

    InputFile file;
    ASSERT_TRUE(file.open(dir.wide("in.bin").c_str()));
    uint64_t size = 0;
    ASSERT_TRUE(file.size(size));
    // An assertion, because the buffer below is sized from bytes and the read relies on both sizes
    // agreeing.
    ASSERT_EQ(size, bytes.size());
    std::string read(bytes.size(), '\0');
    ASSERT_TRUE(file.read_all(read.data(), read.size()));
    EXPECT_EQ(read, bytes);

    // Asking for more than the file holds is a short read.
    std::string longer(bytes.size() + 1, '\0');
    EXPECT_FALSE(file.read_all(longer.data(), longer.size()));
}

TEST(InputFile, ReadsPiecesAtAnyOffsetAndWholeFromTheStartAfterThem) {
    TempDir dir;
    WriteBytes(dir.path() / "in.bin", "0123456789");
    InputFile file;
    ASSERT_TRUE(file.open(dir.wide("in.bin").c_str()));
    std::string piece(4, '\0');
    ASSERT_TRUE(file.read_at(6, piece.data(), piece.size()));
    EXPECT_EQ(piece, "6789");
    // Three bytes from offset 2 replace 678 with 234, and the 9 of the previous read stays, so
    // nothing is written beyond the requested length.
    ASSERT_TRUE(file.read_at(2, piece.data(), 3));
    EXPECT_EQ(piece, "2349");
    EXPECT_FALSE(file.read_at(8, piece.data(), 3)); // past the end: a short read
    std::string whole(10, '\0');
    // The earlier reads at offsets must not shift where this one begins.
    ASSERT_TRUE(file.read_all(whole.data(), whole.size()));
    EXPECT_EQ(whole, "0123456789");
}

TEST(InputFile, OpensOnlyRegularFiles) {
    TempDir dir;
    fs::create_directory(dir.path() / "folder");
    EXPECT_FALSE(InputFile().open(dir.wide("missing.xml").c_str()));
    // POSIX systems let a folder be opened for reading, so a successful system open is not enough;
    // the kind of file has to be checked.
    EXPECT_FALSE(InputFile().open(dir.wide("folder").c_str()));
    EXPECT_FALSE(InputFile().open(u""));
    // Null must be refused like an empty path, without being read.
    EXPECT_FALSE(InputFile().open(nullptr));
}

} // namespace
} // namespace qexml3::platform
