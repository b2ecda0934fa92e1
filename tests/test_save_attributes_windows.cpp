// Windows file attributes and saves: a read-only file is refused as a plain
// write would refuse it, a hidden one stays hidden, and both names of a
// file with two show the new text.
#include "support/files.hpp"
#include "support/host.hpp"

#include <filesystem>
#include <windows.h>

namespace {

namespace fs = std::filesystem;
using namespace qexml3::test;

// Each test prepares doc.xml in a fresh folder, gives it an attribute or a second name, saves over
// it and then checks bytes, attributes and the number of entries. That count shows whether a save
// left an extra file behind.
class SaveAttributes : public ::testing::Test {
protected:
    // This body runs before dir is destroyed, and Windows does not delete a read-only file.
    ~SaveAttributes() override { SetFileAttributesW(file().c_str(), FILE_ATTRIBUTE_NORMAL); }

    fs::path file() const { return dir.path() / "doc.xml"; }
    // For a missing file every bit is set, so a bit test alone does not prove the file exists.
    DWORD attributes() const { return GetFileAttributesW(file().c_str()); }
    int32_t save() {
        auto tree = NewTree();
        EXPECT_EQ(tree->LoadFromString(u"<new/>"), 1);
        return tree->SaveToFile(file().u16string().c_str());
    }
    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()));
    }

    TempDir dir;
};

TEST_F(SaveAttributes, AReadOnlyFileIsRefusedAndUnchanged) {
    WriteBytes(file(), "<old/>");
    ASSERT_TRUE(SetFileAttributesW(file().c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(save(), 0);
    EXPECT_EQ(ReadBytes(file()), "<old/>");
    EXPECT_NE(attributes() & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_EQ(entries(), 1u);
}

TEST_F(SaveAttributes, AHiddenFileStaysHidden) {
    WriteBytes(file(), "<old/>");
    ASSERT_TRUE(SetFileAttributesW(file().c_str(), FILE_ATTRIBUTE_HIDDEN));
    // Makes sure the attribute took hold before the save.
    ASSERT_NE(attributes() & FILE_ATTRIBUTE_HIDDEN, 0u);
    ASSERT_EQ(save(), 1);
    EXPECT_EQ(ReadBytes(file()), "<new/>");
    EXPECT_NE(attributes() & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_EQ(entries(), 1u);
}

TEST_F(SaveAttributes, BothNamesOfAHardLinkedFileShowTheNewText) {
    // Far longer than the six new bytes, so an old tail left behind would show.
    WriteBytes(file(), std::string(100000, 'o'));
    const fs::path other = dir.path() / "other.xml";
    if (!CreateHardLinkW(other.c_str(), file().c_str(), nullptr))
        GTEST_SKIP() << "no hard links here (error " << GetLastError() << ")";
    ASSERT_EQ(save(), 1);
    EXPECT_EQ(ReadBytes(file()), "<new/>");
    // Swapping in a new file under one name would leave the old text here.
    EXPECT_EQ(ReadBytes(other), "<new/>");
    EXPECT_EQ(entries(), 2u);
}

} // namespace
