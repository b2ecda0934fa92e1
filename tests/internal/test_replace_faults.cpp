// Failing disks: replace_file with each of its steps failing in turn. The
// old file must keep every byte and no temporary file may stay behind;
// without a fault the same path replaces the file, so the failing steps do
// run the real code.
#include "internal/replace_faults.hpp"
#include "support/files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace qexml3::test {
namespace {

namespace fs = std::filesystem;

std::set<std::string> Names(const fs::path &folder) {
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

std::string Pattern(std::size_t size, char seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(seed + i * 7 % 251);
    return bytes;
}

struct Fault {
    const char *what;
    ReplaceFault fault;
    bool newFilesToo; // a new file is not flushed: it has no old contents to lose
};

const Fault Faults[] = {
    {"creating the temporary file", ReplaceFault::create, true},
    {"writing", ReplaceFault::write, true},
    {"a short write", ReplaceFault::shortWrite, true},
    {"flushing", ReplaceFault::flush, false},
    {"closing", ReplaceFault::close, true},
    {"replacing the target", ReplaceFault::replace, true},
};

TEST(ReplaceFaults, EveryFailingStepKeepsTheOldFileByteForByte) {
    const std::string old = Pattern(5000, 'a');
    const std::string replacement = Pattern(70000, 'Q');
    for (const Fault &f : Faults) {
        SCOPED_TRACE(f.what);
        TempDir dir;
        WriteBytes(dir.path() / "doc.xml", old);
        EXPECT_FALSE(ReplaceWithFault(f.fault, dir.wide("doc.xml"), replacement));
        EXPECT_EQ(ReadBytes(dir.path() / "doc.xml"), old);
        EXPECT_EQ(Names(dir.path()), std::set<std::string>{"doc.xml"});
    }
}

TEST(ReplaceFaults, EveryFailingStepLeavesNoNewFile) {
    for (const Fault &f : Faults) {
        if (!f.newFilesToo)
            continue;
        SCOPED_TRACE(f.what);
        TempDir dir;
        EXPECT_FALSE(ReplaceWithFault(f.fault, dir.wide("doc.xml"), "<r/>"));
        EXPECT_TRUE(Names(dir.path()).empty());
    }
}

TEST(ReplaceFaults, WithoutAFaultTheSameStepsReplaceTheFile) {
    TempDir dir;
    WriteBytes(dir.path() / "doc.xml", "old");
    const std::string replacement = Pattern(70000, 'Q');
    ASSERT_TRUE(ReplaceWithFault(ReplaceFault::none, dir.wide("doc.xml"), replacement));
    EXPECT_EQ(ReadBytes(dir.path() / "doc.xml"), replacement);
    EXPECT_EQ(Names(dir.path()), std::set<std::string>{"doc.xml"});
}

} // namespace
} // namespace qexml3::test
