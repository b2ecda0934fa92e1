// The in-place road on real disks: a small file system that fills up, and
// several processes saving one file at once. A save that cannot be written
// whole leaves the old file byte for byte; saves at the same time follow
// one another, each answering what it did.
#include "platform/platform.hpp"
#include "support/as_nobody.hpp"
#include "support/files.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace qexml3::platform {
namespace {

namespace fs = std::filesystem;
using qexml3::test::ReadBytes;
using qexml3::test::TempDir;
using qexml3::test::WriteBytes;

std::string Pattern(std::size_t size, char seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(seed + i * 7 % 251);
    return bytes;
}

// Compares big texts without printing them.
::testing::AssertionResult Holds(const fs::path &file, const std::string &expected) {
    const std::string bytes = ReadBytes(file);
    if (bytes == expected)
        return ::testing::AssertionSuccess();
    std::size_t same = 0;
    while (same < bytes.size() && same < expected.size() && bytes[same] == expected[same])
        ++same;
    return ::testing::AssertionFailure() << file << " holds " << bytes.size() << " bytes, expected " << expected.size()
                                         << "; the first " << same << " agree";
}

std::set<std::string> Names(const fs::path &folder) {
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// A tmpfs of `kibibytes` mounted on a fresh folder, while it lives; only
// the superuser (in a namespace that lets it) can mount one.
class SmallDisk {
public:
    explicit SmallDisk(int kibibytes, const fs::path &base = fs::temp_directory_path()) : folder_(base) {
        const std::string options = "size=" + std::to_string(kibibytes) + "k,mode=0755";
        if (::mount("qexml3-test", folder_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
            mounted_ = true;
        else
            why_ = std::strerror(errno);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;
    ~SmallDisk() {
        if (mounted_)
            ::umount2(folder_.path().c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const std::string &why() const { return why_; }
    const fs::path &path() const { return folder_.path(); }

private:
    TempDir folder_;
    bool mounted_ = false;
    std::string why_;
};

#define REQUIRE_SMALL_DISK(disk)                                                                                       \
    if (!(disk).mounted())                                                                                             \
    GTEST_SKIP() << "cannot mount a tmpfs here (" << (disk).why() << ")"

bool Save(const fs::path &file, const std::string &text) {
    return replace_file(file.u16string().c_str(), text.data(), text.size());
}

// A file with a second name is written in place. On a disk with room for
// the old text and the scratch copy of the new one, but not for both
// copies, the save fails before the old
// file loses a byte, under both names; a text that fits is saved whole.
TEST(ReplaceInPlace, AHardLinkedFileOnAFullDiskKeepsItsOldBytes) {
    SmallDisk disk(1024);
    REQUIRE_SMALL_DISK(disk);
    const fs::path file = disk.path() / "doc.xml", twin = disk.path() / "twin.xml";
    const std::string old = Pattern(100 * 1000, 'a');
    WriteBytes(file, old);
    fs::create_hard_link(file, twin);

    EXPECT_FALSE(Save(file, Pattern(700 * 1000, 'N')));
    EXPECT_TRUE(Holds(file, old));
    EXPECT_TRUE(Holds(twin, old));
    EXPECT_EQ(Names(disk.path()), (std::set<std::string>{"doc.xml", "twin.xml"}));

    for (const std::size_t size : {300 * 1000, 50 * 1000}) {
        SCOPED_TRACE(size);
        const std::string text = Pattern(size, 'F');
        EXPECT_TRUE(Save(file, text));
        EXPECT_TRUE(Holds(twin, text));
    }
}

// A file that the user may write in a folder that it may not: the scratch
// copy goes to the system's temporary folder, and the file's own disk has
// no room for the new text.
TEST(ReplaceInPlace, AFileInAnUnwritableFolderOnAFullDiskKeepsItsOldBytes) {
    if (!test::CanBecomeNobody())
        GTEST_SKIP() << "only the superuser can run a test as nobody";
    std::string why;
    const fs::path base = test::FolderNobodyCanReach(why);
    if (base.empty())
        GTEST_SKIP() << why;
    SmallDisk disk(1024, base);
    REQUIRE_SMALL_DISK(disk);
    const fs::path folder = disk.path() / "readonly", file = folder / "doc.xml";
    fs::create_directory(folder);
    const std::string old = Pattern(100 * 1000, 'a');
    WriteBytes(file, old);
    ASSERT_EQ(::chown(file.c_str(), test::kNobody, test::kNoGroup), 0);
    ASSERT_EQ(::chown(folder.c_str(), test::kNobody, test::kNoGroup), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);

    const std::string big = Pattern(2 * 1000 * 1000, 'N'), fits = Pattern(300 * 1000, 'F');
    EXPECT_EQ(test::AsNobody([&] { return Save(file, big); }), 0);
    EXPECT_TRUE(Holds(file, old));
    EXPECT_EQ(test::AsNobody([&] { return Save(file, fits); }), 1);
    EXPECT_TRUE(Holds(file, fits));
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "expected the file written in place";
    EXPECT_EQ(Names(folder), std::set<std::string>{"doc.xml"});
}

// Processes that save a file with a second name at the same moment, each
// its own document: every save answers 1, and after each round the file is
// one of the documents, whole. A bounded number of rounds.
TEST(ReplaceInPlace, SavesAtTheSameTimeLeaveOneWholeDocument) {
    constexpr int kRounds = 16;
    const std::vector<std::string> texts = {Pattern(3000 * 1000, 'A'), Pattern(3500 * 1000, 'B'),
                                            Pattern(4000 * 1000, 'C')};
    TempDir dir;
    const fs::path file = dir.path() / "doc.xml";
    WriteBytes(file, "<old/>");
    fs::create_hard_link(file, dir.path() / "twin.xml");
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        int start[2];
        ASSERT_EQ(::pipe(start), 0);
        std::vector<pid_t> savers;
        for (const std::string &text : texts) {
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::close(start[1]);
                char go = 0;
                // All begin when the pipe closes.
                const bool ready = ::read(start[0], &go, 1) == 0;
                ::_exit(ready && Save(file, text) ? 0 : 1);
            }
            savers.push_back(child);
        }
        ::close(start[0]);
        ::close(start[1]);
        int succeeded = 0;
        for (const pid_t child : savers) {
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            succeeded += WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        EXPECT_EQ(succeeded, 3);
        const std::string now = ReadBytes(dir.path() / "twin.xml");
        bool whole = false;
        for (const std::string &text : texts)
            whole = whole || now == text;
        EXPECT_TRUE(whole) << "the file holds " << now.size() << " bytes of no one document";
        EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"doc.xml", "twin.xml"}));
    }
}

} // namespace
} // namespace qexml3::platform
