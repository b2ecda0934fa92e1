// Who may save where, as an unprivileged user: SaveToFile is refused exactly
// where a plain open for writing is refused, and allowed where it is
// allowed, case by case. A refused save changes nothing on disk; an allowed
// one gives the file the new text and leaves its owner, group and mode.
#include "support/as_nobody.hpp"
#include "support/files.hpp"
#include "support/host.hpp"

#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace qexml3::test;

// Root's uid, which owns the files and folders that the user must not change unless a mode or an
// ACL lets them.
constexpr uid_t kRoot = 0;
// Owner for the planted links. lchown takes a bare number, so no account with this uid has to
// exist.
constexpr uid_t kSomeoneElse = 4242;

// Whether the kernel refuses to follow a link in a sticky world-writable
// folder for anyone but the link's owner and the folder's.
bool ProtectedSymlinks() {
    std::ifstream setting("/proc/sys/fs/protected_symlinks");
    int value = 0;
    // If the setting is absent or unreadable the extraction fails, and the protection counts as
    // off.
    return setting >> value && value != 0;
}

// An ASSERT leaves only the function it stands in, so after a failed call here the caller still
// runs on, with the failure recorded.
void Own(const fs::path &path, uid_t uid, gid_t gid, mode_t mode) {
    ASSERT_EQ(::lchown(path.c_str(), uid, gid), 0) << path;
    // chmod follows links: on a link it would change the target's mode, or fail where the target
    // is missing, as in the cases that save through a dangling link.
    if (!fs::is_symlink(path)) {
        ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
    }
}

// The old text differs from the saved one, so the bytes alone tell whether a save took effect.
void File(const fs::path &path, uid_t uid, gid_t gid, mode_t mode) {
    WriteBytes(path, "<old/>");
    Own(path, uid, gid, mode);
}

// The target need not exist. The link's group gets the same number as its owner, and the mode of 0
// is never applied, because Own skips chmod for links.
void Link(const fs::path &link, const fs::path &target, uid_t owner) {
    fs::create_symlink(target, link);
    Own(link, owner, owner == kRoot ? 0 : owner, 0);
}

// The folders of every case: the user's own, root's, root's sticky one
// that anyone may write (as /tmp), and a read-only one of the user's.
void MakeFolders(const fs::path &top) {
    // Nobody must be able to pass through the top folder, or each case would be refused there and
    // not by the permissions it sets up.
    ASSERT_EQ(::chmod(top.c_str(), 0755), 0);
    // "readonly" gets no owner or mode here; the cases that use it set both themselves, after
    // placing any file in it.
    for (const char *name : {"mine", "roots", "sticky", "readonly"})
        fs::create_directory(top / name);
    Own(top / "mine", kNobody, kNoGroup, 0755);
    Own(top / "roots", kRoot, 0, 0755);
    Own(top / "sticky", kRoot, 0, 01777);
}

// How a save reaches the disk, told apart by inode: "replaced" puts a new inode under the name,
// "inPlace" keeps the old one, "created" had no file before, and "none" stands for a refusal.
enum class Road { none, replaced, inPlace, created };

// One row of the table. The test calls make twice, each time on a fresh top folder, so it must
// depend on nothing but its argument and build the same situation both times.
struct AccessCase {
    const char *what;
    // Makes the case's files below the folders and gives the name to save.
    std::function<fs::path(const fs::path &top)> make;
    bool allowed;         // what a plain open for writing answers as nobody
    Road road;            // how an allowed save gets there
    bool missing = false; // the plain open is a plain create: O_CREAT
    // Lets make return an empty path to say that the ACL could not be set; the case is then
    // skipped.
    bool needsAcl = false;
};

// Every entry below `top`: its kind, owner, mode and bytes or link.
std::map<fs::path, std::string> Snapshot(const fs::path &top) {
    std::map<fs::path, std::string> entries;
    for (const auto &entry : fs::recursive_directory_iterator(top)) {
        // lstat describes a link itself, so a change of the link's own owner or inode shows up
        // too.
        struct stat info {};
        ::lstat(entry.path().c_str(), &info);
        // The inode is among the facts, so a file swapped for an identical copy still counts as a
        // change. Times are left out, so a bare change of timestamp does not.
        std::string facts = std::to_string(info.st_uid) + ":" + std::to_string(info.st_gid) + " " +
                            std::to_string(info.st_mode) + " " + std::to_string(info.st_ino) + " ";
        // Links must be asked about first: is_regular_file follows them, and would record the
        // target's bytes in place of the link's text.
        if (entry.is_symlink())
            facts += fs::read_symlink(entry.path()).string();
        else if (entry.is_regular_file())
            facts += ReadBytes(entry.path());
        entries[entry.path()] = facts;
    }
    return entries;
}

std::vector<AccessCase> Cases() {
    const bool protectedLinks = ProtectedSymlinks();
    return {
        {"the user's file in the user's folder",
         [](const fs::path &top) {
             File(top / "mine" / "doc.xml", kNobody, kNoGroup, 0644);
             return top / "mine" / "doc.xml";
         },
         true, Road::replaced},
        {"a read-only file (0444) of the user's own, in the user's folder",
         [](const fs::path &top) {
             // The folder would let the user swap the file for a new one, but its mode refuses the
             // open, so a save must not succeed by way of the folder.
             File(top / "mine" / "doc.xml", kNobody, kNoGroup, 0444);
             return top / "mine" / "doc.xml";
         },
         false, Road::none},
        {"root's file (0644) in root's folder",
         [](const fs::path &top) {
             File(top / "roots" / "doc.xml", kRoot, 0, 0644);
             return top / "roots" / "doc.xml";
         },
         false, Road::none},
        {"root's file (0644) in the user's folder",
         [](const fs::path &top) {
             // Here too the folder's permission alone would allow a replacement, while the file's
             // mode gives others read access only.
             File(top / "mine" / "doc.xml", kRoot, 0, 0644);
             return top / "mine" / "doc.xml";
         },
         false, Road::none},
        {"root's file that anyone may write (0666), in root's folder",
         [](const fs::path &top) {
             // The file is writable but its folder takes no new entries from the user, which
             // leaves writing into the existing inode.
             File(top / "roots" / "doc.xml", kRoot, 0, 0666);
             return top / "roots" / "doc.xml";
         },
         true, Road::inPlace},
        {"root's file that anyone may write (0666), in the user's folder",
         [](const fs::path &top) {
             // A new file would fit in this folder but would belong to the user, who cannot give
             // it to root; keeping the owner means writing in place.
             File(top / "mine" / "doc.xml", kRoot, 0, 0666);
             return top / "mine" / "doc.xml";
         },
         true, Road::inPlace},
        {"root's file that the user's group may write (0664)",
         [](const fs::path &top) {
             // Others may only read under 0664, so the write permission has to come from the
             // group.
             File(top / "mine" / "doc.xml", kRoot, kNoGroup, 0664);
             return top / "mine" / "doc.xml";
         },
         true, Road::inPlace},
        {"root's file (0644) whose ACL lets the user write",
         [](const fs::path &top) {
             File(top / "roots" / "doc.xml", kRoot, 0, 0644);
             // 6 is read (4) plus write (2).
             const std::string acl = AclForNobody(6);
             if (::setxattr((top / "roots" / "doc.xml").c_str(), "system.posix_acl_access", acl.data(), acl.size(),
                            0) != 0)
                 return fs::path();
             return top / "roots" / "doc.xml";
         },
         true, Road::inPlace, false, true},
        {"the user's file in the user's read-only folder",
         [](const fs::path &top) {
             File(top / "readonly" / "doc.xml", kNobody, kNoGroup, 0644);
             // Without write permission on the folder no second file can be made beside the first,
             // though the file itself stays writable.
             Own(top / "readonly", kNobody, kNoGroup, 0555);
             return top / "readonly" / "doc.xml";
         },
         true, Road::inPlace},
        {"a read-only file in a read-only folder",
         [](const fs::path &top) {
             File(top / "readonly" / "doc.xml", kNobody, kNoGroup, 0444);
             Own(top / "readonly", kNobody, kNoGroup, 0555);
             return top / "readonly" / "doc.xml";
         },
         false, Road::none},
        // The kernel's link protection: only the link's owner, or the
        // folder's, may follow it.
        {"another user's link in a sticky world-writable folder, to the user's file",
         [](const fs::path &top) {
             File(top / "mine" / "doc.xml", kNobody, kNoGroup, 0644);
             // With protection on, the follower owns neither the link (4242) nor the folder
             // (root), so the open fails although the target is the user's own. With it off, the
             // same link is followed and the save replaces the target.
             Link(top / "sticky" / "link.xml", top / "mine" / "doc.xml", kSomeoneElse);
             return top / "sticky" / "link.xml";
         },
         !protectedLinks, protectedLinks ? Road::none : Road::replaced},
        {"the user's own link in a sticky world-writable folder",
         [](const fs::path &top) {
             File(top / "mine" / "doc.xml", kNobody, kNoGroup, 0644);
             Link(top / "sticky" / "link.xml", top / "mine" / "doc.xml", kNobody);
             return top / "sticky" / "link.xml";
         },
         true, Road::replaced},
        {"another user's link in a sticky folder, to root's file",
         [](const fs::path &top) {
             File(top / "roots" / "doc.xml", kRoot, 0, 0644);
             // Refused under either setting: if the link may be followed, the target's 0644 still
             // denies the write.
             Link(top / "sticky" / "link.xml", top / "roots" / "doc.xml", kSomeoneElse);
             return top / "sticky" / "link.xml";
         },
         false, Road::none},
        {"a missing file in the user's folder", [](const fs::path &top) { return top / "mine" / "new.xml"; }, true,
         Road::created, true},
        {"a missing file in root's folder", [](const fs::path &top) { return top / "roots" / "new.xml"; }, false,
         Road::none, true},
        {"a missing file in the user's read-only folder",
         [](const fs::path &top) {
             Own(top / "readonly", kNobody, kNoGroup, 0555);
             return top / "readonly" / "new.xml";
         },
         false, Road::none, true},
        {"a link to a missing file in the user's folder",
         [](const fs::path &top) {
             // Opening with O_CREAT through a dangling link creates the target, so the new file
             // appears as new.xml and the link stays.
             Link(top / "mine" / "link.xml", top / "mine" / "new.xml", kNobody);
             return top / "mine" / "link.xml";
         },
         true, Road::created, true},
        {"the user's link to a missing file in root's folder",
         [](const fs::path &top) {
             // The folder that counts is the one the target would be created in, not the one
             // holding the link.
             Link(top / "mine" / "link.xml", top / "roots" / "new.xml", kNobody);
             return top / "mine" / "link.xml";
         },
         false, Road::none, true},
    };
}

// The file that a name finally names, and its facts.
struct stat Final(const fs::path &path) {
    // stat follows links. Where no file exists yet the zeroes remain, and the test does not
    // compare them for created files.
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info;
}

// Each case is built twice in separate folders, once for a plain open and once for the save, so
// that the first attempt, which may create a file, cannot influence the second.
TEST(SaveAccess, AsAnUnprivilegedUserSavesAreRefusedExactlyWhereAPlainOpenIs) {
    if (!CanBecomeNobody())
        GTEST_SKIP() << "only the superuser can run a test as nobody";
    std::string why;
    const fs::path base = FolderNobodyCanReach(why);
    if (base.empty())
        GTEST_SKIP() << why;
    if (!ProtectedSymlinks())
        std::printf("note: fs.protected_symlinks is off on this machine: a link in a sticky folder is followed "
                    "as any link is, and the cases through one are checked as such\n");
    for (const AccessCase &c : Cases()) {
        SCOPED_TRACE(c.what);

        // The plain open, in a situation of its own.
        TempDir plainDir(base);
        MakeFolders(plainDir.path());
        const fs::path plainPath = c.make(plainDir.path());
        if (c.needsAcl && plainPath.empty()) {
            std::printf("note: no POSIX ACLs on this file system; skipped: %s\n", c.what);
            continue;
        }
        // The result has three values: 1 when the lambda returned true, 0 when it returned false,
        // and -1, which the assertion below treats as a failed run, not as a refusal.
        const int plain = AsNobody([&] {
            // There is no O_TRUNC, so the probe leaves an existing file's text alone; the mode
            // 0666 matters only when O_CREAT makes a file.
            const int fd = ::open(plainPath.c_str(), O_WRONLY | O_NONBLOCK | (c.missing ? O_CREAT : 0), 0666);
            return fd >= 0 && ::close(fd) == 0;
        });
        ASSERT_NE(plain, -1);
        // This checks the table against the kernel; the save is compared below with the kernel's
        // answer, not with the table.
        EXPECT_EQ(plain == 1, c.allowed) << "a plain open answers otherwise than this case expects";

        // The save, in the same situation made again.
        TempDir dir(base);
        MakeFolders(dir.path());
        const fs::path path = c.make(dir.path());
        // Both records must be taken after make and before the save, as they are the state that
        // the later checks compare against.
        const auto before = Snapshot(dir.path());
        const struct stat old = Final(path);
        const std::u16string wide = path.u16string();
        const int saved = AsNobody([&] {
            auto tree = NewTree();
            // A failed load also gives 0 and would look like a refused save, which the comparison
            // with the plain open exposes wherever that open succeeds.
            return tree->LoadFromString(u"<new/>") == 1 && tree->SaveToFile(wide.c_str()) == 1;
        });
        ASSERT_NE(saved, -1);
        EXPECT_EQ(saved, plain) << "the save answers otherwise than a plain open";

        if (saved != 1) {
            EXPECT_EQ(Snapshot(dir.path()), before) << "a refused save changed something";
            continue;
        }
        // Reading through the name also covers links: the new text must be found at the target.
        EXPECT_EQ(ReadBytes(path), "<new/>");
        const struct stat now = Final(path);
        switch (c.road) {
        case Road::replaced:
            EXPECT_NE(now.st_ino, old.st_ino) << "expected a new file in the old one's place";
            break;
        case Road::inPlace:
            EXPECT_EQ(now.st_ino, old.st_ino) << "expected the old file written in place";
            break;
        case Road::created:
        case Road::none:
            // A newly created file has no earlier owner to keep, so it must belong to the user who
            // saved it.
            EXPECT_EQ(now.st_uid, kNobody);
            break;
        }
        if (c.road == Road::replaced || c.road == Road::inPlace) {
            EXPECT_EQ(now.st_uid, old.st_uid);
            EXPECT_EQ(now.st_gid, old.st_gid);
            EXPECT_EQ(now.st_mode, old.st_mode);
        }
        // Nothing beside the file: no temporary, no scratch copy.
        auto after = Snapshot(dir.path());
        // Names known before the save are dropped, whatever their facts, so only additions are
        // left. For the link to a missing file, link.xml is erased and new.xml remains: one entry,
        // which a created file is allowed.
        for (const auto &[name, facts] : before)
            after.erase(name);
        EXPECT_LE(after.size(), c.road == Road::created ? 1u : 0u);
    }
}

} // namespace
