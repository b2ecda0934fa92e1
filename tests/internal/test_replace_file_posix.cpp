// Where the kernel, not the save, has the last word on POSIX systems: files
// that even the superuser may not write, targets that are no regular file,
// and a name that comes to name another file while a save runs.
#include "platform/platform.hpp"
#include "support/files.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <linux/fs.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qexml3::platform {
namespace {

namespace fs = std::filesystem;
using qexml3::test::ReadBytes;
using qexml3::test::TempDir;
using qexml3::test::WriteBytes;

std::size_t Entries(const fs::path &folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Sets or clears inode flags (chattr +i, +a); false where the file system
// or the caller cannot.
bool SetInodeFlags(const fs::path &file, int flags) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    long value = flags; // the request is declared with a long
    const bool done = ::ioctl(fd, FS_IOC_SETFLAGS, &value) == 0;
    ::close(fd);
    return done;
}

// An immutable or append-only file refuses every open for writing, the
// superuser's too; so does the save, and the file keeps its bytes.
TEST(ReplaceFilePosix, FilesThatTheKernelKeepsFromWritersAreRefused) {
    for (const int flag : {FS_IMMUTABLE_FL, FS_APPEND_FL}) {
        SCOPED_TRACE(flag == FS_IMMUTABLE_FL ? "immutable" : "append-only");
        TempDir dir;
        const fs::path file = dir.path() / "doc.xml";
        WriteBytes(file, "<old/>");
        if (!SetInodeFlags(file, flag)) {
            std::printf("note: inode flags cannot be set here (errno %d); skipped\n", errno);
            return;
        }
        const int plain = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
        const bool saved = replace_file(dir.wide("doc.xml").c_str(), "<new/>", 6);
        SetInodeFlags(file, 0);
        if (plain >= 0)
            ::close(plain);
        EXPECT_LT(plain, 0);
        EXPECT_FALSE(saved);
        EXPECT_EQ(ReadBytes(file), "<old/>");
        EXPECT_EQ(Entries(dir.path()), 1u);
    }
}

// A pipe with a reader opens for writing at once, and a device too; the
// save refuses both without writing a byte into them or waiting.
TEST(ReplaceFilePosix, PipesWithReadersAndDevicesAreRefused) {
    TempDir dir;
    const fs::path pipe = dir.path() / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    EXPECT_FALSE(replace_file(dir.wide("pipe").c_str(), "<new/>", 6));
    char byte = 0;
    EXPECT_LE(::read(reader, &byte, 1), 0) << "the save wrote into the pipe";
    ::close(reader);
    EXPECT_TRUE(fs::is_fifo(pipe));
    EXPECT_EQ(Entries(dir.path()), 1u);

    EXPECT_FALSE(replace_file(u"/dev/null", "<new/>", 6));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// The name is given to another file between the open and the commit: the
// save answers 0, and neither file loses a byte, on the rename road and on
// the in-place road (a file with a second name).
TEST(ReplaceFilePosix, ANameThatComesToNameAnotherFileIsNotReplaced) {
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "in place" : "rename");
        TempDir dir;
        WriteBytes(dir.path() / "doc.xml", "<old/>");
        WriteBytes(dir.path() / "other.xml", "<other/>");
        if (linked)
            fs::create_hard_link(dir.path() / "doc.xml", dir.path() / "twin.xml");
        FileReplacement replacement;
        ASSERT_TRUE(replacement.open(dir.wide("doc.xml").c_str()));
        ASSERT_TRUE(replacement.write("<new/>", 6));
        fs::rename(dir.path() / "doc.xml", dir.path() / "moved.xml");
        fs::rename(dir.path() / "other.xml", dir.path() / "doc.xml");
        EXPECT_FALSE(replacement.commit());
        EXPECT_EQ(ReadBytes(dir.path() / "doc.xml"), "<other/>");
        EXPECT_EQ(ReadBytes(dir.path() / "moved.xml"), "<old/>");
        if (linked) {
            EXPECT_EQ(ReadBytes(dir.path() / "twin.xml"), "<old/>");
        }
        EXPECT_EQ(Entries(dir.path()), linked ? 3u : 2u);
    }
}

// Both roads write through a link in the folder path to the file itself,
// and leave nothing beside it in either folder.
TEST(ReplaceFilePosix, AFolderReachedThroughALinkGetsNoTemporaryOutsideIt) {
    TempDir dir;
    fs::create_directory(dir.path() / "real");
    fs::create_directory_symlink("real", dir.path() / "alias");
    WriteBytes(dir.path() / "real" / "doc.xml", "<old/>");
    fs::create_hard_link(dir.path() / "real" / "doc.xml", dir.path() / "real" / "other.xml");
    ASSERT_TRUE(replace_file(dir.wide(fs::path("alias") / "doc.xml").c_str(), "<linked/>", 9));
    EXPECT_EQ(ReadBytes(dir.path() / "real" / "other.xml"), "<linked/>");
    fs::remove(dir.path() / "real" / "other.xml");
    ASSERT_TRUE(replace_file(dir.wide(fs::path("alias") / "doc.xml").c_str(), "<single/>", 9));
    EXPECT_EQ(ReadBytes(dir.path() / "real" / "doc.xml"), "<single/>");
    EXPECT_EQ(Entries(dir.path() / "real"), 1u);
    EXPECT_EQ(Entries(dir.path()), 2u);
}

} // namespace
} // namespace qexml3::platform
