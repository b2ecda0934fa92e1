// Failing disks and failing systems: replace_file with each of its
// primitives failing in turn, on both of its roads, through the same
// protocol on every target. A failure before the old file is touched must
// leave it byte for byte; no failure may leave a temporary file behind or a
// new file that the save created; without a fault the same steps do save,
// so the failing ones run the real code.
#include "platform/common/file_steps.hpp"
#include "support/files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace qexml3::platform {
namespace {

namespace fs = std::filesystem;
using qexml3::test::ReadBytes;
using qexml3::test::TempDir;
using qexml3::test::WriteBytes;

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

// Writes that went through the table so far: the in-place road's first
// write fills the scratch file, the later ones copy it into the old file.
int writesSoFar = 0;

int64_t CountedWrite(FileHandle file, uint64_t offset, const void *data, std::size_t bytes) {
    ++writesSoFar;
    return SystemFileSteps.write_at(file, offset, data, bytes);
}

// A failing write from the second on: in place, the first fills the scratch
// file and the later ones write the old file.
int64_t FailingLaterWrite(FileHandle file, uint64_t offset, const void *data, std::size_t bytes) {
    return CountedWrite(file, offset, data, bytes) >= 0 && writesSoFar > 1 ? -1 : static_cast<int64_t>(bytes);
}

// Moves that went through the table so far.
int movesSoFar = 0;

// What ReplaceFileW does when it fails with ERROR_UNABLE_TO_MOVE_REPLACEMENT_2:
// the old file goes to the backup name, the new one stays where it is.
Renaming MoveAside(const NativePath &, const NativePath &target, const NativePath &backup, const FileFacts &) {
    std::filesystem::rename(target, backup);
    return Renaming::movedAside;
}

// The in-place road, as for a file whose identity a replacement could not
// carry.
void InPlace(FileSteps &steps) {
    steps.keep_identity = [](FileHandle, FileHandle) { return Identity::cannotKeep; };
}

enum class Old {
    kept,     // the old file keeps every byte
    touched,  // the old file was already cut: its bytes are the plain write's
    replaced, // no fault: the new text is there
};

// What the same fault does to a save of a file that is not there yet,
// which the save creates and writes directly.
enum class NewFile {
    saved,   // the fault lies on another road
    nothing, // the save fails and leaves no file
};

// Where the system renames over open files, the files stay open through
// the rename (and a failed close then costs nothing), and a name that takes
// no rename receives the text in place; elsewhere the save fails.
#if defined(_WIN32)
constexpr Old kReplacedWithFilesOpen = Old::kept;
#else
constexpr Old kReplacedWithFilesOpen = Old::replaced;
#endif

struct Fault {
    const char *what;
    void (*apply)(FileSteps &);
    Old old;
    NewFile newFile;
};

const Fault Faults[] = {
    {"no fault", [](FileSteps &) {}, Old::replaced, NewFile::saved},
    {"the target does not open",
     [](FileSteps &s) {
         s.open_target = [](const char16_t *, NativePath &, FileHandle &, FileFacts &, bool &) { return false; };
     },
     Old::kept, NewFile::nothing},
    {"the target's name is not found",
     [](FileSteps &s) {
         s.locate = [](FileHandle, const char16_t *, const FileFacts &, NativePath &, NativePath &) { return false; };
     },
     Old::kept, NewFile::saved},
    {"the disk is full for the temporary file",
     [](FileSteps &s) { s.create_temporary = [](const NativePath &, FileHandle &) { return Creation::failed; }; },
     Old::kept, NewFile::saved},
    {"the identity fails to carry over",
     [](FileSteps &s) { s.keep_identity = [](FileHandle, FileHandle) { return Identity::failed; }; }, Old::kept,
     NewFile::saved},
    {"writing",
     [](FileSteps &s) { s.write_at = [](FileHandle, uint64_t, const void *, std::size_t) -> int64_t { return -1; }; },
     Old::kept, NewFile::nothing},
    {"a short write",
     [](FileSteps &s) {
         s.write_at = [](FileHandle file, uint64_t offset, const void *data, std::size_t bytes) {
             return SystemFileSteps.write_at(file, offset, data, bytes / 2);
         };
     },
     Old::kept, NewFile::nothing},
    // A new file is not flushed: it has no old contents to lose.
    {"flushing", [](FileSteps &s) { s.flush = [](FileHandle file) { return !SystemFileSteps.flush(file); }; },
     Old::kept, NewFile::saved},
    // The system closes the file all the same. Where the files stay open
    // through the rename, they are closed once the text is under the name.
    {"closing", [](FileSteps &s) { s.close = [](FileHandle file) { return !SystemFileSteps.close(file); }; },
     kReplacedWithFilesOpen, NewFile::nothing},
    // Another file took the name meanwhile (which a new file's removal
    // then leaves alone too).
    {"the name names another file",
     [](FileSteps &s) { s.is_same_file = [](const NativePath &, const FileFacts &) { return false; }; }, Old::kept,
     NewFile::saved},
    {"replacing the target",
     [](FileSteps &s) {
         s.replace = [](const NativePath &, const NativePath &, const NativePath &, const FileFacts &) {
             return Renaming::failed;
         };
     },
     Old::kept, NewFile::saved},
    // A file mounted on its own name, or a name on another file system:
    // the complete, flushed temporary file is copied in place instead.
    {"the name takes no rename",
     [](FileSteps &s) {
         s.replace = [](const NativePath &, const NativePath &, const NativePath &, const FileFacts &) {
             return Renaming::impossible;
         };
     },
     kReplacedWithFilesOpen, NewFile::saved},
    {"the name takes no rename, and the copy fails",
     [](FileSteps &s) {
         s.replace = [](const NativePath &, const NativePath &, const NativePath &, const FileFacts &) {
             return Renaming::impossible;
         };
         s.lock = [](FileHandle) { return false; };
     },
     Old::kept, NewFile::saved},
    // ReplaceFileW's ERROR_UNABLE_TO_MOVE_REPLACEMENT_2: the new file then
    // takes the name, or else the old one takes it back.
    {"the old file is moved aside and the new one stays",
     [](FileSteps &s) {
         s.uses_backup = true;
         s.replace = MoveAside;
     },
     Old::replaced, NewFile::saved},
    {"the old file is moved aside and the new one does not move",
     [](FileSteps &s) {
         s.uses_backup = true;
         s.replace = MoveAside;
         s.move = [](const NativePath &from, const NativePath &to) {
             return ++movesSoFar > 1 && SystemFileSteps.move(from, to);
         };
     },
     Old::kept, NewFile::saved},

    // In place, from a complete scratch copy.
    {"in place: no fault", InPlace, Old::replaced, NewFile::saved},
    {"in place, because the folder takes no temporary file",
     [](FileSteps &s) { s.create_temporary = [](const NativePath &, FileHandle &) { return Creation::refused; }; },
     Old::replaced, NewFile::saved},
    {"in place: no scratch file anywhere",
     [](FileSteps &s) {
         InPlace(s);
         s.create_scratch = [](const NativePath &, FileHandle &) { return Creation::refused; };
     },
     Old::kept, NewFile::saved},
    {"in place: writing the scratch file",
     [](FileSteps &s) {
         InPlace(s);
         s.write_at = [](FileHandle, uint64_t, const void *, std::size_t) -> int64_t { return -1; };
     },
     Old::kept, NewFile::nothing},
    {"in place: the name names another file",
     [](FileSteps &s) {
         InPlace(s);
         s.is_same_file = [](const NativePath &, const FileFacts &) { return false; };
     },
     Old::kept, NewFile::saved},
    {"in place: the lock is not given",
     [](FileSteps &s) {
         InPlace(s);
         s.lock = [](FileHandle) { return false; };
     },
     Old::kept, NewFile::saved},
    {"in place: the size is not told",
     [](FileSteps &s) {
         InPlace(s);
         s.size_of = [](FileHandle, uint64_t &) { return false; };
     },
     Old::kept, NewFile::saved},
    {"in place: the disk has no room for the new text",
     [](FileSteps &s) {
         InPlace(s);
         s.reserve = [](FileHandle, uint64_t) { return Reservation::failed; };
     },
     Old::kept, NewFile::saved},
    // Without a reservation the new text's tail goes beyond the old end
    // first, and is cut off again when it does not fit.
    {"in place: the file system sets no room aside",
     [](FileSteps &s) {
         InPlace(s);
         s.reserve = [](FileHandle, uint64_t) { return Reservation::unsupported; };
     },
     Old::replaced, NewFile::saved},
    {"in place: no room set aside, and the tail does not fit",
     [](FileSteps &s) {
         InPlace(s);
         s.reserve = [](FileHandle, uint64_t) { return Reservation::unsupported; };
         s.write_at = FailingLaterWrite;
     },
     Old::kept, NewFile::saved},
    {"in place: no room set aside, and the tail does not reach the disk",
     [](FileSteps &s) {
         InPlace(s);
         s.reserve = [](FileHandle, uint64_t) { return Reservation::unsupported; };
         s.flush = [](FileHandle file) { return !SystemFileSteps.flush(file); };
     },
     Old::kept, NewFile::saved},
    {"in place: reading the scratch file back",
     [](FileSteps &s) {
         InPlace(s);
         s.read_at = [](FileHandle, uint64_t, void *, std::size_t) -> int64_t { return -1; };
     },
     Old::touched, NewFile::saved},
    {"in place: the scratch file reads short",
     [](FileSteps &s) {
         InPlace(s);
         s.read_at = [](FileHandle file, uint64_t offset, void *data, std::size_t bytes) {
             return offset > 0 ? 0 : SystemFileSteps.read_at(file, offset, data, bytes < 2 ? bytes : 1);
         };
     },
     Old::touched, NewFile::saved},
    {"in place: writing the old file",
     [](FileSteps &s) {
         InPlace(s);
         s.write_at = FailingLaterWrite;
     },
     Old::touched, NewFile::saved},
    {"in place: setting the new end",
     [](FileSteps &s) {
         InPlace(s);
         s.resize = [](FileHandle, uint64_t) { return false; };
     },
     Old::touched, NewFile::saved},
    {"in place: flushing the old file",
     [](FileSteps &s) {
         InPlace(s);
         s.flush = [](FileHandle file) { return !SystemFileSteps.flush(file); };
     },
     Old::touched, NewFile::saved},
};

FileSteps StepsWith(const Fault &fault) {
    FileSteps steps = SystemFileSteps;
    fault.apply(steps);
    writesSoFar = 0;
    movesSoFar = 0;
    return steps;
}

TEST(ReplaceFaults, EveryFailingStepKeepsTheOldFileOrFailsAsThePlainWrite) {
    const std::string old = Pattern(5000, 'a');
    const std::string replacement = Pattern(70000, 'Q');
    for (const Fault &f : Faults) {
        SCOPED_TRACE(f.what);
        TempDir dir;
        WriteBytes(dir.path() / "doc.xml", old);
        const FileSteps steps = StepsWith(f);
        const bool saved = replace_file(steps, dir.wide("doc.xml").c_str(), replacement.data(), replacement.size());
        EXPECT_EQ(saved, f.old == Old::replaced);
        if (f.old == Old::kept) {
            EXPECT_EQ(ReadBytes(dir.path() / "doc.xml"), old);
        } else if (f.old == Old::replaced) {
            EXPECT_EQ(ReadBytes(dir.path() / "doc.xml"), replacement);
        }
        EXPECT_EQ(Names(dir.path()), std::set<std::string>{"doc.xml"});
    }
}

TEST(ReplaceFaults, EveryFailingStepLeavesNoNewFile) {
    for (const Fault &f : Faults) {
        SCOPED_TRACE(f.what);
        TempDir dir;
        const FileSteps steps = StepsWith(f);
        const bool saved = replace_file(steps, dir.wide("doc.xml").c_str(), "<r/>", 4);
        EXPECT_EQ(saved, f.newFile == NewFile::saved);
        if (saved) {
            EXPECT_EQ(ReadBytes(dir.path() / "doc.xml"), "<r/>");
            EXPECT_EQ(Names(dir.path()), std::set<std::string>{"doc.xml"});
        } else {
            EXPECT_TRUE(Names(dir.path()).empty());
        }
    }
}

// A save that the host abandons (it ran out of memory while printing, say)
// leaves the old file and nothing else.
TEST(ReplaceFaults, AnAbandonedSaveLeavesTheOldFile) {
    for (const Fault &f : {Faults[0], Faults[11]}) {
        SCOPED_TRACE(f.what);
        TempDir dir;
        WriteBytes(dir.path() / "doc.xml", "old");
        const FileSteps steps = StepsWith(f);
        {
            FileReplacement replacement(&steps);
            ASSERT_TRUE(replacement.open(dir.wide("doc.xml").c_str()));
            ASSERT_TRUE(replacement.write("new", 3));
        }
        EXPECT_EQ(ReadBytes(dir.path() / "doc.xml"), "old");
        EXPECT_EQ(Names(dir.path()), std::set<std::string>{"doc.xml"});
    }
}

} // namespace
} // namespace qexml3::platform
