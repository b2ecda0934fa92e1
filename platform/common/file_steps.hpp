// The system calls that a FileReplacement is made of, as a table of
// primitives. The protocol that strings them together lives once
// (platform/common/replace_file.cpp); each target supplies its own table
// (platform/<target>/replace_file.cpp). Internal tests pass tables in which
// one step fails, to show that no failure costs the old file or leaves a
// temporary one behind, on every target through the same protocol.
#pragma once

#include "platform/platform.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

namespace qexml3::platform {

// A file name as the system takes it, and an open file: a descriptor or a
// HANDLE, -1 for none on both.
#if defined(_WIN32)
using NativeChar = wchar_t;
#else
using NativeChar = char;
#endif
using NativePath = std::basic_string<NativeChar>;
using FileHandle = std::intptr_t;
constexpr FileHandle kNoFile = -1;

// What the protocol needs to know of the file that it replaces.
struct FileFacts {
    uint64_t volume = 0;     // device, or volume serial number
    uint64_t index = 0;      // inode, or file index: with `volume`, the file itself
    uint32_t links = 0;      // names that the file has
    uint32_t attributes = 0; // what the replacement must be given back (Windows)
};

enum class Creation {
    created,
    exists,  // the name is taken: try another
    refused, // the folder takes no new file from this caller
    failed,
};

enum class Renaming {
    done,
    impossible, // no file can be renamed onto this name (a mount point, another volume)
    failed,
    movedAside, // the old file went to the backup name, the new one stayed where it was
};

enum class Reservation {
    done,
    unsupported, // the file system sets no room aside
    failed,      // no room: the disk or a quota is full
};

enum class Identity {
    kept,
    cannotKeep, // the caller may not give the replacement what the old file has
    failed,
};

struct FileSteps {
    // Opens the file that `path` names for writing, through the system's own
    // resolution of the name, so that the system decides access; a missing
    // file is created as a plain create would (`created` tells when the file
    // is surely this call's own, under the name `given`: the path in the
    // system's form). Only a regular file opens, and opening never waits for
    // a reader or device.
    bool (*open_target)(const char16_t *path, NativePath &given, FileHandle &file, FileFacts &facts, bool &created);
    // The folder (with its closing separator) and the full name of the file
    // that was opened, as the system found it.
    bool (*locate)(FileHandle file, const char16_t *path, const FileFacts &facts, NativePath &folder, NativePath &name);
    // Creates the new file `name` for writing; it must not exist.
    Creation (*create_temporary)(const NativePath &name, FileHandle &file);
    // Creates the new file `name` for reading and writing, which goes away
    // when it is closed (or at once, keeping only its data).
    Creation (*create_scratch)(const NativePath &name, FileHandle &file);
    // The system's folder for scratch files, with its closing separator.
    bool (*scratch_folder)(NativePath &folder);
    // Gives `temporary` what the system does not carry over to a
    // replacement by itself: owner, group, mode, extended attributes.
    Identity (*keep_identity)(FileHandle old, FileHandle temporary);
    // Writes at most 1 GiB at `offset`; the count written or -1.
    int64_t (*write_at)(FileHandle file, uint64_t offset, const void *data, std::size_t bytes);
    // Reads at most 1 GiB at `offset`; the count read (0 at the end) or -1.
    int64_t (*read_at)(FileHandle file, uint64_t offset, void *data, std::size_t bytes);
    // Waits until no other save writes the old file in place, and keeps
    // others from doing so until the file is closed.
    bool (*lock)(FileHandle file);
    bool (*size_of)(FileHandle file, uint64_t &bytes);
    // Sets room aside on the disk for the file to grow to `bytes`, without
    // changing its size or content.
    Reservation (*reserve)(FileHandle file, uint64_t bytes);
    // Cuts or extends the file to `bytes`.
    bool (*resize)(FileHandle file, uint64_t bytes);
    // Waits until the file's data are on the disk.
    bool (*flush)(FileHandle file);
    bool (*close)(FileHandle file);
    // Whether `name` names the file of `facts` itself (no link to it).
    bool (*is_same_file)(const NativePath &name, const FileFacts &facts);
    // Puts `temporary` in the place of `target`, the file of `old`; where
    // the system needs one (uses_backup), the old file passes through
    // `backup`, an empty file of the save's own.
    Renaming (*replace)(const NativePath &temporary, const NativePath &target, const NativePath &backup,
                        const FileFacts &old);
    // Gives `from` the name `to`, which must be free.
    bool (*move)(const NativePath &from, const NativePath &to);
    bool (*remove)(const NativePath &name);
    // Whether `replace` works while the old file and the temporary one are
    // open (and the temporary one, made for reading too, can be read back):
    // only then can a rename that is impossible give way to a copy in place.
    bool renames_open_files;
    // Whether `replace` takes a backup name.
    bool uses_backup;
};

// The system's own primitives.
extern const FileSteps SystemFileSteps;

} // namespace qexml3::platform
