#include "platform/linux/replace_file.hpp"

#include "platform/linux/paths.hpp"
#include "platform/platform.hpp"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace qexml3::platform {

namespace {

// Symbolic links followed before giving up, as the kernel does.
constexpr int kMaxLinkHops = 40;
// Larger writes are split, since one write() call moves at most about 2 GiB.
constexpr std::size_t kWriteChunk = std::size_t{1} << 30;

std::string FolderOf(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file that a save must replace: `path` with every symbolic link at its
// end followed. `exists` tells whether that file is there; false when the
// name cannot be resolved or names something other than a regular file.
bool ResolveTarget(std::string path, std::string &target, bool &exists, struct stat &info) {
    for (int hops = 0;; ++hops) {
        if (::lstat(path.c_str(), &info) != 0) {
            if (errno != ENOENT)
                return false;
            exists = false; // a new file, or the missing target of a link
            target = std::move(path);
            return true;
        }
        if (!S_ISLNK(info.st_mode))
            break;
        if (hops == kMaxLinkHops)
            return false;
        // A link's size is the length of what it holds, but some report 0.
        std::string link(static_cast<std::size_t>(info.st_size > PATH_MAX ? info.st_size : PATH_MAX) + 1, '\0');
        const ssize_t got = ::readlink(path.c_str(), link.data(), link.size());
        if (got <= 0 || static_cast<std::size_t>(got) >= link.size())
            return false;
        link.resize(static_cast<std::size_t>(got));
        path = link[0] == '/' ? link : FolderOf(path) + "/" + link;
    }
    // Only a regular file is replaced: renaming over a directory fails
    // anyway, and a device or pipe must never lose its node.
    if (!S_ISREG(info.st_mode))
        return false;
    exists = true;
    target = std::move(path);
    return true;
}

// Creates a new, empty file beside `target`, open for writing.
int CreateTemporary(const FileSteps &steps, const std::string &target, std::string &name) {
    const std::string folder = FolderOf(target);
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    unsigned long long seed =
        static_cast<unsigned long long>(now.tv_nsec) ^ (static_cast<unsigned long long>(now.tv_sec) << 30) ^
        (static_cast<unsigned long long>(::getpid()) << 40) ^ reinterpret_cast<std::uintptr_t>(&name);
    for (int attempt = 0; attempt < 100; ++attempt) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, "%016llx", seed);
        name = folder + "/.qexml3-" + suffix + ".tmp";
        const int fd = steps.create(name.c_str());
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

bool WriteWhole(const FileSteps &steps, int fd, const char *data, std::size_t bytes) {
    while (bytes > 0) {
        const std::size_t chunk = bytes < kWriteChunk ? bytes : kWriteChunk;
        const ssize_t done = steps.write(fd, data, chunk);
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0 || static_cast<std::size_t>(done) != chunk)
            return false;
        data += chunk;
        bytes -= chunk;
    }
    return true;
}

// Gives the temporary file the old file's owner and permission bits.
bool KeepOwnerAndMode(int fd, const struct stat &old) {
    // The owner first, where the system allows it (changing it clears
    // set-user-ID bits); a file that the saving user may not give away
    // becomes theirs and keeps its mode all the same.
    const int ownerKept = ::fchown(fd, old.st_uid, old.st_gid);
    static_cast<void>(ownerKept);
    return ::fchmod(fd, old.st_mode & 07777) == 0;
}

} // namespace

const FileSteps SystemFileSteps = {
    [](const char *name) { return ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); },
    [](int fd, const void *data, std::size_t bytes) { return ::write(fd, data, bytes); },
    [](int fd) { return ::fdatasync(fd); },
    [](int fd) { return ::close(fd); },
    [](const char *from, const char *to) { return ::rename(from, to); },
};

struct FileReplacement::State {
    std::string target;
    std::string temporary;
    int fd = -1;
    bool replacing = false; // an existing file is replaced
    bool failed = false;
};

FileReplacement::FileReplacement(const FileSteps *steps) noexcept : steps_(steps ? steps : &SystemFileSteps) {}

FileReplacement::~FileReplacement() {
    if (state_ == nullptr)
        return;
    if (state_->fd >= 0)
        steps_->close(state_->fd);
    ::unlink(state_->temporary.c_str());
}

bool FileReplacement::open(const char16_t *path) noexcept {
    try {
        std::string native;
        if (state_ != nullptr || !native_path(path, native) || native.empty())
            return false;
        auto state = std::make_unique<State>();
        struct stat info {};
        if (!ResolveTarget(std::move(native), state->target, state->replacing, info))
            return false;
        state->fd = CreateTemporary(*steps_, state->target, state->temporary);
        if (state->fd < 0)
            return false;
        state_ = std::move(state);
        if (state_->replacing && !KeepOwnerAndMode(state_->fd, info))
            state_->failed = true;
        return !state_->failed;
    } catch (...) { // only std::bad_alloc from the path strings
        return false;
    }
}

bool FileReplacement::write(const void *data, std::size_t bytes) noexcept {
    if (state_ == nullptr || state_->failed)
        return false;
    if (!WriteWhole(*steps_, state_->fd, static_cast<const char *>(data), bytes))
        state_->failed = true;
    return !state_->failed;
}

// When the file replaces an existing one, its data reach the disk before
// the rename, so that a crash can never leave an empty or partial file where
// a good one was; a new file has nothing to lose and skips that wait.
bool FileReplacement::commit() noexcept {
    if (state_ == nullptr || state_->failed)
        return false;
    bool ok = !state_->replacing || steps_->sync(state_->fd) == 0;
    ok = steps_->close(std::exchange(state_->fd, -1)) == 0 && ok;
    ok = ok && steps_->rename(state_->temporary.c_str(), state_->target.c_str()) == 0;
    if (!ok) {
        state_->failed = true;
        return false; // the destructor removes the temporary file
    }
    state_.reset();
    return true;
}

} // namespace qexml3::platform
