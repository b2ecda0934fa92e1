// The primitives of a safe save on Linux (the protocol is in
// platform/common/replace_file.cpp). The kernel resolves every name: the
// target is opened through open(), and its real folder and name come back
// from the descriptor.
#include "platform/common/file_steps.hpp"
#include "platform/linux/paths.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace qexml3::platform {

namespace {

int Descriptor(FileHandle file) { return static_cast<int>(file); }

FileFacts FactsOf(const struct stat &info) {
    FileFacts facts;
    facts.volume = static_cast<uint64_t>(info.st_dev);
    facts.index = static_cast<uint64_t>(info.st_ino);
    facts.links = static_cast<uint32_t>(info.st_nlink);
    return facts;
}

// Opening never waits: O_NONBLOCK makes a pipe without a reader fail at
// once instead of blocking, and O_NOCTTY keeps a terminal from becoming the
// host's. No O_TRUNC: the old file keeps its bytes until the commit.
constexpr int kTargetFlags = O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;

bool OpenTarget(const char16_t *path, NativePath &native, FileHandle &file, FileFacts &facts, bool &created) {
    if (!native_path(path, native) || native.empty())
        return false;
    created = false;
    int fd = ::open(native.c_str(), kTargetFlags);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(native.c_str(), kTargetFlags | O_CREAT | O_EXCL, 0666);
        created = fd >= 0;
        // The name is a link to a missing file (or another save made the
        // file meanwhile): the kernel follows the link and creates its
        // target as it would for any program, and the save replaces that.
        // Whether this open made it cannot be told, so a failed save leaves
        // it: resolving the link here instead would step around the
        // kernel's checks on links (protected_symlinks).
        if (fd < 0 && errno == EEXIST)
            fd = ::open(native.c_str(), kTargetFlags | O_CREAT, 0666);
    }
    if (fd < 0)
        return false;
    struct stat info {};
    // Only a regular file is saved over: a device or pipe must never be
    // written or lose its node.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return false;
    }
    facts = FactsOf(info);
    file = fd;
    return true;
}

bool SameFile(const std::string &name, const FileFacts &facts) {
    struct stat info {};
    return ::lstat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode) && FactsOf(info).volume == facts.volume &&
           FactsOf(info).index == facts.index;
}

// The kernel tells the name of an open file through /proc; without /proc,
// the name given serves if it is the file itself and not a link to it.
bool Locate(FileHandle file, const char16_t *path, const FileFacts &facts, NativePath &folder, NativePath &name) {
    const std::string link = "/proc/self/fd/" + std::to_string(Descriptor(file));
    std::string real(256, '\0');
    for (;;) {
        const ssize_t got = ::readlink(link.c_str(), real.data(), real.size());
        if (got < 0) {
            if (!native_path(path, real) || !SameFile(real, facts))
                return false;
            break;
        }
        if (static_cast<std::size_t>(got) < real.size()) {
            real.resize(static_cast<std::size_t>(got));
            break;
        }
        real.resize(real.size() * 2);
    }
    const std::size_t slash = real.rfind('/');
    folder = slash == std::string::npos ? std::string("./") : real.substr(0, slash + 1);
    name = std::move(real);
    return true;
}

Creation Created(int fd, FileHandle &file) {
    if (fd >= 0) {
        file = fd;
        return Creation::created;
    }
    if (errno == EEXIST)
        return Creation::exists;
    // A read-only folder (EROFS: a file bound writable into a read-only
    // mount) refuses like one that the caller may not write.
    return errno == EACCES || errno == EPERM || errno == EROFS ? Creation::refused : Creation::failed;
}

// Readable by nobody else until it has the old file's identity; open for
// reading too, so that it can be copied where a rename is impossible.
Creation CreateTemporary(const NativePath &name, FileHandle &file) {
    return Created(::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600), file);
}

Creation CreateScratch(const NativePath &name, FileHandle &file) {
    const Creation made = Created(::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600), file);
    if (made == Creation::created)
        ::unlink(name.c_str());
    return made;
}

bool ScratchFolder(NativePath &folder) {
    folder = P_tmpdir "/";
    return true;
}

// The names of a file's extended attributes, each ending in a NUL.
bool AttributeNames(int fd, std::vector<char> &names) {
    for (;;) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP;
        names.resize(static_cast<std::size_t>(size));
        const ssize_t got = ::flistxattr(fd, names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
}

// The value of one attribute; false when there is none.
bool AttributeValue(int fd, const char *name, std::vector<char> &value) {
    for (;;) {
        const ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
        if (size < 0)
            return false;
        value.resize(static_cast<std::size_t>(size));
        const ssize_t got = ::fgetxattr(fd, name, value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
}

bool Listed(const std::vector<char> &names, const char *name) {
    for (std::size_t at = 0; at < names.size(); at += std::char_traits<char>::length(&names[at]) + 1)
        if (std::char_traits<char>::compare(&names[at], name, std::char_traits<char>::length(name) + 1) == 0)
            return true;
    return false;
}

// Gives `to` exactly the extended attributes of `from`; POSIX ACLs are
// among them (system.posix_acl_access). Values that are already the same,
// such as a security label that the folder gave both, are left alone.
bool CopyAttributes(int from, int to) {
    std::vector<char> names, theirs, value, present;
    if (!AttributeNames(from, names) || !AttributeNames(to, theirs))
        return false;
    for (std::size_t at = 0; at < names.size(); at += std::char_traits<char>::length(&names[at]) + 1) {
        const char *name = &names[at];
        if (!AttributeValue(from, name, value))
            continue; // gone meanwhile
        if (AttributeValue(to, name, present) && present == value)
            continue;
        if (::fsetxattr(to, name, value.data(), value.size(), 0) != 0)
            return false;
    }
    // What the new file got from its folder (a default ACL) and the old one
    // does not have.
    for (std::size_t at = 0; at < theirs.size(); at += std::char_traits<char>::length(&theirs[at]) + 1)
        if (!Listed(names, &theirs[at]) && ::fremovexattr(to, &theirs[at]) != 0)
            return false;
    return true;
}

// Owner and group first: changing them clears set-user-ID bits and file
// capabilities, which the attributes and the mode then bring back.
Identity KeepIdentity(FileHandle oldFile, FileHandle temporary) {
    const int old = Descriptor(oldFile), fd = Descriptor(temporary);
    struct stat was {
    }, is{};
    if (::fstat(old, &was) != 0 || ::fstat(fd, &is) != 0)
        return Identity::failed;
    if ((was.st_uid != is.st_uid || was.st_gid != is.st_gid) && ::fchown(fd, was.st_uid, was.st_gid) != 0)
        return Identity::cannotKeep;
    try {
        if (!CopyAttributes(old, fd))
            return Identity::cannotKeep;
    } catch (const std::bad_alloc &) {
        return Identity::failed;
    }
    return ::fchmod(fd, was.st_mode & 07777) == 0 ? Identity::kept : Identity::cannotKeep;
}

int64_t WriteAt(FileHandle file, uint64_t offset, const void *data, std::size_t bytes) {
    for (;;) {
        const ssize_t done = ::pwrite(Descriptor(file), data, bytes, static_cast<off_t>(offset));
        if (done >= 0 || errno != EINTR)
            return done;
    }
}

int64_t ReadAt(FileHandle file, uint64_t offset, void *data, std::size_t bytes) {
    for (;;) {
        const ssize_t done = ::pread(Descriptor(file), data, bytes, static_cast<off_t>(offset));
        if (done >= 0 || errno != EINTR)
            return done;
    }
}

// The byte, far beyond any file's end, that saves lock while they write a
// file in place: an open-file-description lock, which is one per open
// file, so that threads of one process exclude each other too, and which
// goes with the last descriptor of that open file. A file system without
// locks (ENOLCK, EINVAL) is written unlocked, as before.
constexpr off_t kInPlaceLockByte = off_t{1} << 62;

bool Lock(FileHandle file) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kInPlaceLockByte;
    lock.l_len = 1;
    for (;;) {
        if (::fcntl(Descriptor(file), F_OFD_SETLKW, &lock) == 0)
            return true;
        if (errno != EINTR)
            return errno == ENOLCK || errno == EINVAL;
    }
}

bool SizeOf(FileHandle file, uint64_t &bytes) {
    struct stat info {};
    if (::fstat(Descriptor(file), &info) != 0)
        return false;
    bytes = static_cast<uint64_t>(info.st_size);
    return true;
}

// Room beyond the end without changing the size (FALLOC_FL_KEEP_SIZE): the
// old file reads as it did until its bytes are overwritten.
Reservation Reserve(FileHandle file, uint64_t bytes) {
    for (;;) {
        if (::fallocate(Descriptor(file), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes)) == 0)
            return Reservation::done;
        if (errno == EOPNOTSUPP || errno == ENOSYS)
            return Reservation::unsupported;
        if (errno != EINTR)
            return Reservation::failed;
    }
}

bool Resize(FileHandle file, uint64_t bytes) {
    for (;;) {
        if (::ftruncate(Descriptor(file), static_cast<off_t>(bytes)) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

} // namespace

const FileSteps SystemFileSteps = {
    OpenTarget, Locate, CreateTemporary, CreateScratch, ScratchFolder, KeepIdentity, WriteAt, ReadAt, Lock, SizeOf,
    Reserve, Resize, [](FileHandle file) { return ::fdatasync(Descriptor(file)) == 0; },
    [](FileHandle file) { return ::close(Descriptor(file)) == 0; }, SameFile,
    // A file mounted on its own name (EBUSY) or a name on another file
    // system (EXDEV) takes no rename.
    [](const NativePath &temporary, const NativePath &target, const NativePath &, const FileFacts &) {
        if (::rename(temporary.c_str(), target.c_str()) == 0)
            return Renaming::done;
        return errno == EBUSY || errno == EXDEV ? Renaming::impossible : Renaming::failed;
    },
    [](const NativePath &from, const NativePath &to) {
        return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
    },
    [](const NativePath &name) { return ::unlink(name.c_str()) == 0; }, true,
    false, // rename() replaces in one step
};

} // namespace qexml3::platform
