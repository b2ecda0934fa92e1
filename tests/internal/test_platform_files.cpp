// Files through the platform layer: whole reads and safe replacement.
#include "platform/platform.hpp"
#include "support/files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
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

// Threads saving a file with a second name (written in place) at the same
// moment, each its own document, for a bounded number of rounds: the file
// is always one whole document of a save that answered 1. On Linux saves
// take turns and each answers 1; on Windows a save that finds the file held
// by another answers 0.
TEST(ReplaceFile, SavesFromThreadsAtTheSameTimeLeaveOneWholeDocument) {
    constexpr int kRounds = 16;
    std::vector<std::string> texts;
    for (const char seed : {'A', 'B', 'C'})
        texts.push_back(std::string(std::size_t{1500000} + static_cast<std::size_t>(seed - 'A') * 250000, seed));
    TempDir dir;
    WriteBytes(dir.path() / "doc.xml", kOld);
    fs::create_hard_link(dir.path() / "doc.xml", dir.path() / "twin.xml");
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        bool saved[3] = {};
        std::vector<std::thread> savers;
        for (std::size_t i = 0; i < texts.size(); ++i)
            savers.emplace_back([&, i] { saved[i] = Replace(dir.wide("doc.xml"), texts[i]); });
        for (std::thread &saver : savers)
            saver.join();
        const std::string now = ReadBytes(dir.path() / "twin.xml");
        bool whole = false;
        for (std::size_t i = 0; i < texts.size(); ++i)
            whole = whole || (saved[i] && now == texts[i]);
        EXPECT_TRUE(whole) << "the file holds " << now.size() << " bytes of no document saved";
#if !defined(_WIN32)
        EXPECT_TRUE(saved[0] && saved[1] && saved[2]);
#endif
        EXPECT_EQ(Names(dir.path()).size(), 2u);
    }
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

// Every place of the zero in texts of every length up to a few wide steps,
// from every alignment, among bytes of every value; a zero just past the
// end is not found.
TEST(FindZeroByte, FindsTheFirstZeroWhereverItLies) {
    std::vector<char> bytes(16 + 200 + 1);
    for (std::size_t k = 0; k < bytes.size(); ++k)
        bytes[k] = static_cast<char>(1 + (k * 37) % 255);
    for (std::size_t start = 0; start < 16; ++start) {
        const char *text = bytes.data() + start;
        for (std::size_t length = 0; length <= 200; ++length) {
            bytes[start + length] = 0;
            ASSERT_EQ(find_zero_byte(text, length), nullptr) << start << " " << length;
            for (std::size_t at = 0; at < length; ++at) {
                const char was = bytes[start + at];
                bytes[start + at] = 0;
                if (at + 1 < length)
                    bytes[start + length - 1] = 0; // a later zero is not the first
                ASSERT_EQ(find_zero_byte(text, length), text + at) << start << " " << length << " " << at;
                bytes[start + at] = was;
                bytes[start + length - 1] = static_cast<char>(1 + ((start + length - 1) * 37) % 255);
            }
            bytes[start + length] = static_cast<char>(1 + ((start + length) * 37) % 255);
        }
    }
}

} // namespace
} // namespace qexml3::platform
