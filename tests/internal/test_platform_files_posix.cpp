// Safe replacement where POSIX systems differ from Windows: symbolic links,
// permission bits, special files, byte-oriented names and failing writes.
#include "platform/platform.hpp"
#include "support/files.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>

namespace qexml3::platform {
namespace {

namespace fs = std::filesystem;
using qexml3::test::ReadBytes;
using qexml3::test::TempDir;
using qexml3::test::WriteBytes;

bool Replace(const std::u16string &path, const std::string &bytes) {
    return replace_file(path.c_str(), bytes.data(), bytes.size());
}

// Hidden names count too, and links are counted without being followed, so a leftover temporary
// file shows up whatever it is called.
std::size_t Entries(const fs::path &folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

mode_t ModeOf(const fs::path &file) {
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0);
    // The mask removes the file type bits and keeps the permissions with the set-id and sticky
    // bits.
    return info.st_mode & 07777;
}

TEST(ReplaceFilePosix, FollowsSymbolicLinks) {
    TempDir dir;
    fs::create_directory(dir.path() / "real");
    WriteBytes(dir.path() / "real" / "doc.xml", "old");
    // A relative link to a relative link.
    fs::create_symlink(fs::path("real") / "doc.xml", dir.path() / "first");
    fs::create_symlink("first", dir.path() / "second");

    // The path leads from second to first to real/doc.xml. A relative link is resolved from the
    // folder that holds it. Renaming onto the given path instead would turn the link into a plain
    // file.
    ASSERT_TRUE(Replace(dir.wide("second"), "<new/>"));
    EXPECT_TRUE(fs::is_symlink(dir.path() / "second"));
    EXPECT_TRUE(fs::is_symlink(dir.path() / "first"));
    EXPECT_EQ(ReadBytes(dir.path() / "real" / "doc.xml"), "<new/>");
    EXPECT_EQ(Entries(dir.path() / "real"), 1u);

    // A link to a file that does not exist yet creates that file.
    fs::create_symlink(dir.path() / "real" / "later.xml", dir.path() / "dangling");
    ASSERT_TRUE(Replace(dir.wide("dangling"), "<later/>"));
    EXPECT_TRUE(fs::is_symlink(dir.path() / "dangling"));
    EXPECT_EQ(ReadBytes(dir.path() / "real" / "later.xml"), "<later/>");

    fs::create_symlink("loop-b", dir.path() / "loop-a");
    fs::create_symlink("loop-a", dir.path() / "loop-b");
    // The links point at each other, so following them has to end in failure rather than go on
    // forever.
    EXPECT_FALSE(Replace(dir.wide("loop-a"), "x"));
}

TEST(ReplaceFilePosix, KeepsPermissionBitsAndGivesNewFilesTheUsualOnes) {
    TempDir dir;
    WriteBytes(dir.path() / "doc.xml", "old");
    // Set explicitly, since chmod ignores the umask. Under the common umask 022 a new file would
    // get 0644, so a replacement with default bits would be noticed.
    ASSERT_EQ(::chmod((dir.path() / "doc.xml").c_str(), 0640), 0);
    ASSERT_TRUE(Replace(dir.wide("doc.xml"), "<new/>"));
    EXPECT_EQ(ModeOf(dir.path() / "doc.xml"), 0640u);

    // The mask can be read only by setting it, so it is put back at once. It belongs to the whole
    // process.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    ASSERT_TRUE(Replace(dir.wide("fresh.xml"), "<new/>"));
    // With a mask of 022 this expects 0644.
    EXPECT_EQ(ModeOf(dir.path() / "fresh.xml"), 0666u & ~mask);
}

TEST(ReplaceFilePosix, LeavesSpecialFilesAlone) {
    TempDir dir;
    const fs::path pipe = dir.path() / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // An ordinary open for writing waits until a pipe has a reader, and there is none here, so the
    // save must refuse without getting stuck.
    EXPECT_FALSE(Replace(dir.wide("pipe"), "x"));
    EXPECT_TRUE(fs::is_fifo(pipe));
    EXPECT_EQ(Entries(dir.path()), 1u);
}

TEST(ReplaceFilePosix, UnpairedSurrogateNamesNoFile) {
    TempDir dir;
    // A high surrogate before an ordinary character, a low one on its own, and a high one at the
    // very end, where the next unit is the terminating zero.
    for (const char16_t *name : {u"a\xD800.xml", u"a\xDC00.xml", u"a\xD800"}) {
        const std::u16string path = dir.wide("") + name;
        EXPECT_FALSE(Replace(path, "x"));
        EXPECT_FALSE(InputFile().open(path.c_str()));
    }
    EXPECT_EQ(Entries(dir.path()), 0u);
    // A pair is a character like any other.
    EXPECT_TRUE(Replace(dir.wide("") + u"a\xD83D\xDE00.xml", "x"));
    // D83D DE00 combine to U+1F600, which is F0 9F 98 80 in UTF-8.
    EXPECT_EQ(ReadBytes(dir.path() / "a\xF0\x9F\x98\x80.xml"), "x");
}

// A write that the system cuts short must not cost the old file.
TEST(ReplaceFilePosix, AShortWriteLeavesTheOldFileAndNoTemporary) {
    TempDir dir;
    WriteBytes(dir.path() / "doc.xml", "old");

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process. Ignored, it lets the write past the limit fail with
    // an error instead, so it has to be set before the limit is lowered.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit drops, so it can be raised again without privileges. Of the 100 bytes
    // below, 16 fit.
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked after the limit is restored, because the limit covers the
    // whole process, including a test log written to a file.
    const bool replaced = Replace(dir.wide("doc.xml"), std::string(100, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // The signal comes back after the limit, so no write in between can end the process.
    std::signal(SIGXFSZ, previous);

    EXPECT_FALSE(replaced);
    EXPECT_EQ(ReadBytes(dir.path() / "doc.xml"), "old");
    EXPECT_EQ(Entries(dir.path()), 1u);
}

} // namespace
} // namespace qexml3::platform
