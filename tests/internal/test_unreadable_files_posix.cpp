// Files that open but do not read whole, and files that the user may not
// read: the platform layer refuses them, and a tree that loads one answers
// 0 and is left with an empty document.
#include "platform/platform.hpp"
#include "support/files.hpp"
#include "support/host.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern "C" void *QEXML3_CALL GetDLLObject();

namespace qexml3::platform {
namespace {

namespace fs = std::filesystem;
using qexml3::test::TempDir;
using qexml3::test::WriteBytes;
using qexml3::test::XmlText;

qexml3::Ref<qedk::IXMLTree3> NewTree() {
    return qexml3::Ref<qedk::IXMLTree3>(static_cast<qedk::IXMLTree3 *>(GetDLLObject()));
}

// A load of `path` into a tree that held a document: 0, and nothing left.
bool LoadsNothing(const std::u16string &path) {
    auto tree = NewTree();
    if (tree->LoadFromString(u"<?xml version='1.0'?><before/>") != 1)
        return false;
    return tree->LoadFromFile(path.c_str()) == 0 && XmlText(tree.get()) == u"\r\n";
}

TEST(UnreadableFiles, AFileThatShrinksAfterItsSizeWasTakenReadsShort) {
    TempDir dir;
    WriteBytes(dir.path() / "doc.xml", std::string(1000, '<'));
    InputFile file;
    ASSERT_TRUE(file.open(dir.wide("doc.xml").c_str()));
    uint64_t size = 0;
    ASSERT_TRUE(file.size(size));
    ASSERT_EQ(size, 1000u);
    fs::resize_file(dir.path() / "doc.xml", 10);
    std::vector<char> buffer(1000);
    EXPECT_FALSE(file.read_all(buffer.data(), buffer.size()));
}

// The kernel's attribute files report the size of a page and hold less, so
// the tree meets a short read of a regular file.
TEST(UnreadableFiles, AFileThatHoldsLessThanItsSizeLoadsNothing) {
    const std::u16string path = u"/sys/devices/system/cpu/online";
    std::error_code ec;
    if (!fs::is_regular_file(fs::path(path), ec))
        GTEST_SKIP() << "no sysfs here";
    ASSERT_GT(fs::file_size(fs::path(path)), 100u);
    EXPECT_TRUE(LoadsNothing(path));
}

// Permission bits do not stop the superuser, so the load runs in a child
// process that has given up its privileges first.
TEST(UnreadableFiles, AFileThatTheUserMayNotReadLoadsNothing) {
    TempDir dir;
    WriteBytes(dir.path() / "secret.xml", "<r>secret</r>");
    ASSERT_EQ(::chmod((dir.path() / "secret.xml").c_str(), 0), 0);
    const std::u16string path = dir.wide("secret.xml");
    EXPECT_EXIT(
        {
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                std::_Exit(2);
            std::_Exit(LoadsNothing(path) && !InputFile().open(path.c_str()) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace qexml3::platform
