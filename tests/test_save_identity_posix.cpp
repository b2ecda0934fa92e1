// A saved file is still the same file to everyone who knew it: its owner,
// group, mode, extended attributes and ACL stay, and every name of a file
// with several names shows the new text.
#include "support/as_nobody.hpp"
#include "support/files.hpp"
#include "support/host.hpp"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace qexml3::test;

constexpr const char *kAcl = "system.posix_acl_access";

struct stat Facts(const fs::path &path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

// An attribute's value, or "(none)".
std::string Attribute(const fs::path &path, const char *name) {
    std::string value(4096, '\0');
    const ssize_t got = ::getxattr(path.c_str(), name, value.data(), value.size());
    if (got < 0)
        return "(none)";
    value.resize(static_cast<std::size_t>(got));
    return value;
}

bool Set(const fs::path &path, const char *name, const std::string &value) {
    return ::setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
}

int32_t Save(const fs::path &path) {
    auto tree = NewTree();
    EXPECT_EQ(tree->LoadFromString(u"<new/>"), 1);
    return tree->SaveToFile(path.u16string().c_str());
}

class SaveIdentity : public ::testing::Test {
protected:
    fs::path file() const { return dir.path() / "doc.xml"; }
    TempDir dir;
};

// The superuser saves another user's file: the replacement takes its place
// in one step and is given the old file's owner, group, mode, attributes
// and ACL.
TEST_F(SaveIdentity, AReplacedFileKeepsOwnerGroupModeAttributesAndAcl) {
    if (!CanBecomeNobody())
        GTEST_SKIP() << "only the superuser can give a file to nobody";
    WriteBytes(file(), "<old/>");
    ASSERT_EQ(::chown(file().c_str(), kNobody, kNoGroup), 0);
    // Set-group-ID, which a change of owner clears.
    ASSERT_EQ(::chmod(file().c_str(), 02604), 0);
    if (!Set(file(), "user.qexml3.origin", "kept")) {
        GTEST_SKIP() << "this file system takes no user. attributes (errno " << errno << ")";
    }
    const bool acls = Set(file(), kAcl, AclForNobody(6));
    if (!acls)
        std::printf("note: no POSIX ACLs on this file system; the ACL is not checked\n");
    const struct stat old = Facts(file());
    const std::string oldAcl = Attribute(file(), kAcl);

    ASSERT_EQ(Save(file()), 1);
    EXPECT_EQ(ReadBytes(file()), "<new/>");
    const struct stat now = Facts(file());
    EXPECT_NE(now.st_ino, old.st_ino) << "expected a new file in the old one's place";
    EXPECT_EQ(now.st_uid, kNobody);
    EXPECT_EQ(now.st_gid, kNoGroup);
    EXPECT_EQ(now.st_mode, old.st_mode);
    EXPECT_EQ(Attribute(file(), "user.qexml3.origin"), "kept");
    if (acls) {
        EXPECT_EQ(Attribute(file(), kAcl), oldAcl);
    }
}

// A file made before its folder got a default ACL has no ACL of its own; a
// replacement made in that folder would inherit one, and must not keep it.
TEST_F(SaveIdentity, AReplacementTakesNothingFromItsFolderThatTheOldFileLacked) {
    WriteBytes(file(), "<old/>");
    ASSERT_EQ(::chmod(file().c_str(), 0640), 0);
    if (!Set(dir.path(), "system.posix_acl_default", AclForNobody(6)))
        GTEST_SKIP() << "no POSIX ACLs on this file system";
    ASSERT_EQ(Attribute(file(), kAcl), "(none)");
    ASSERT_EQ(Save(file()), 1);
    EXPECT_EQ(ReadBytes(file()), "<new/>");
    EXPECT_EQ(Attribute(file(), kAcl), "(none)");
    EXPECT_EQ(Facts(file()).st_mode & 07777, 0640u);
}

// Renaming over one name of a file with two would leave the other name
// with the old text: such a file is written in place, from a complete copy.
TEST_F(SaveIdentity, BothNamesOfAHardLinkedFileShowTheNewText) {
    WriteBytes(file(), std::string(100000, 'o'));
    fs::create_hard_link(file(), dir.path() / "other.xml");
    const struct stat old = Facts(file());
    ASSERT_EQ(Save(file()), 1);
    EXPECT_EQ(ReadBytes(file()), "<new/>");
    EXPECT_EQ(ReadBytes(dir.path() / "other.xml"), "<new/>");
    const struct stat now = Facts(file());
    EXPECT_EQ(now.st_ino, old.st_ino);
    EXPECT_EQ(now.st_nlink, 2u);
    EXPECT_EQ(Facts(dir.path() / "other.xml").st_ino, old.st_ino);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

} // namespace
