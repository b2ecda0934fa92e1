// The protocol of a safe save, once for every target, on top of the
// target's primitives (FileSteps):
//
//   open     the target, as the system resolves and permits it; find the
//            folder and name of the file that was opened; choose the road:
//   direct   a file that the save created itself receives the text;
//   replace  a temporary file beside the target takes the old file's
//            identity, receives the text, reaches the disk and is renamed
//            over the target if the name still names the file opened (a
//            name that takes no rename gets the text copied in place);
//   in place where the identity cannot be carried over, the text goes to a
//            scratch file and is then copied into the open old file, by
//            one save at a time, once the disk has room for all of it.
//
// Whatever fails, the temporary file goes, and so does a target that the
// save itself created.
#include "platform/common/file_steps.hpp"
#include "platform/platform.hpp"

#include <chrono>
#include <functional>
#include <new>
#include <thread>
#include <utility>

namespace qexml3::platform {

namespace {

// One write() or ReadFile moves at most about 2 GiB.
constexpr std::size_t kMostBytesPerCall = std::size_t{1} << 30;
// The pieces in which a scratch file is copied into the old file.
constexpr std::size_t kCopyPiece = std::size_t{1} << 16;

enum class Road { direct, replace, inPlace };

NativePath Hex(unsigned long long value) {
    NativePath digits(16, NativeChar('0'));
    for (std::size_t i = 16; i-- > 0; value >>= 4)
        digits[i] = static_cast<NativeChar>("0123456789abcdef"[value & 15]);
    return digits;
}

NativePath Native(const char *ascii) {
    NativePath text;
    for (; *ascii != 0; ++ascii)
        text += static_cast<NativeChar>(*ascii);
    return text;
}

// A new file of a name that nobody else uses in `folder`, made by `create`.
Creation CreateUnique(Creation (*create)(const NativePath &, FileHandle &), const NativePath &folder, FileHandle &file,
                      NativePath &name) {
    // Names differ between threads and processes by the time, the thread
    // and the address of `name`, which differs between processes that load
    // the module at other places; a clash only costs another attempt.
    unsigned long long seed =
        static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (static_cast<unsigned long long>(std::hash<std::thread::id>()(std::this_thread::get_id())) << 17) ^
        static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(&name));
    for (int attempt = 0; attempt < 100; ++attempt) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        // The name is the caller's only once the file is: a name that
        // another file has must never be removed as a temporary one.
        NativePath candidate = folder + Native(".qexml3-") + Hex(seed) + Native(".tmp");
        const Creation made = create(candidate, file);
        if (made == Creation::created)
            name = std::move(candidate);
        if (made != Creation::exists)
            return made;
    }
    return Creation::failed;
}

// An empty file of a unique name in `folder`, which the save may reuse.
bool ClaimName(const FileSteps &steps, const NativePath &folder, NativePath &name) noexcept {
    try {
        FileHandle claim = kNoFile;
        if (CreateUnique(steps.create_temporary, folder, claim, name) != Creation::created)
            return false;
        steps.close(claim);
        return true;
    } catch (...) { // only std::bad_alloc from the name
        return false;
    }
}

} // namespace

struct FileReplacement::State {
    FileHandle target = kNoFile; // the old file, open for writing
    FileFacts facts;
    bool created = false; // the target is this save's own, empty file
    NativePath folder;
    NativePath name;
    Road road = Road::replace;
    FileHandle text = kNoFile; // where the new text goes, unless it is the target
    NativePath textName;       // its name while it has one
    NativePath backup;         // an empty file of the save's own, for a system that replaces through one
    uint64_t written = 0;
    bool failed = false;

    FileHandle destination() const { return road == Road::direct ? target : text; }
};

FileReplacement::FileReplacement(const FileSteps *steps) noexcept : steps_(steps ? steps : &SystemFileSteps) {}

FileReplacement::~FileReplacement() { abandon(); }

void FileReplacement::abandon() noexcept {
    if (state_ == nullptr)
        return;
    State &s = *state_;
    if (s.text != kNoFile)
        steps_->close(s.text);
    if (!s.textName.empty())
        steps_->remove(s.textName);
    if (!s.backup.empty())
        steps_->remove(s.backup);
    if (s.target != kNoFile)
        steps_->close(s.target);
    // A file that this save created holds nothing worth keeping; it goes
    // unless the name meanwhile names another file.
    if (s.created && steps_->is_same_file(s.name, s.facts))
        steps_->remove(s.name);
    state_.reset();
}

bool FileReplacement::open(const char16_t *path) noexcept {
    if (state_ != nullptr || path == nullptr || *path == 0)
        return false;
    try {
        state_ = std::make_unique<State>();
        State &s = *state_;
        // A new file has nothing to lose and no identity to keep.
        s.road = Road::direct;
        if (!steps_->open_target(path, s.name, s.target, s.facts, s.created)) {
            s.target = kNoFile;
            s.created = false;
            s.name.clear();
            abandon();
            return false;
        }
        if (s.created) // written where it is, and removed by that name
            return true;
        if (!steps_->locate(s.target, path, s.facts, s.folder, s.name)) {
            abandon();
            return false;
        }
        // Another name of the file would keep the old text after a rename.
        s.road = s.facts.links > 1 ? Road::inPlace : Road::replace;
        if (s.road == Road::replace) {
            switch (CreateUnique(steps_->create_temporary, s.folder, s.text, s.textName)) {
            case Creation::created:
                break;
            case Creation::refused: // a file the caller may write in a folder it may not
                s.road = Road::inPlace;
                break;
            default:
                abandon();
                return false;
            }
        }
        if (s.road == Road::replace) {
            switch (steps_->keep_identity(s.target, s.text)) {
            case Identity::kept:
                break;
            case Identity::cannotKeep:
                steps_->close(std::exchange(s.text, kNoFile));
                steps_->remove(s.textName);
                s.textName.clear();
                s.road = Road::inPlace;
                break;
            case Identity::failed:
                abandon();
                return false;
            }
        }
        if (s.road == Road::inPlace) {
            NativePath scratchName;
            Creation made = CreateUnique(steps_->create_scratch, s.folder, s.text, scratchName);
            NativePath elsewhere;
            if (made == Creation::refused && steps_->scratch_folder(elsewhere))
                made = CreateUnique(steps_->create_scratch, elsewhere, s.text, scratchName);
            if (made != Creation::created) {
                s.text = kNoFile;
                abandon();
                return false;
            }
        }
        return true;
    } catch (...) { // only std::bad_alloc from the names
        abandon();
        return false;
    }
}

bool FileReplacement::write(const void *data, std::size_t bytes) noexcept {
    if (state_ == nullptr || state_->failed)
        return false;
    const char *next = static_cast<const char *>(data);
    while (bytes > 0) {
        const std::size_t piece = bytes < kMostBytesPerCall ? bytes : kMostBytesPerCall;
        // A short write is a failed one: the disk or a limit is full.
        if (steps_->write_at(state_->destination(), state_->written, next, piece) != static_cast<int64_t>(piece)) {
            state_->failed = true;
            return false;
        }
        state_->written += piece;
        next += piece;
        bytes -= piece;
    }
    return true;
}

// Copies bytes `from` to `to` of `text` to the same place in `target`.
static bool CopyRange(const FileSteps &steps, FileHandle text, FileHandle target, uint64_t from, uint64_t to,
                      char *piece) {
    for (uint64_t offset = from; offset < to;) {
        const std::size_t wanted = to - offset < kCopyPiece ? static_cast<std::size_t>(to - offset) : kCopyPiece;
        const int64_t got = steps.read_at(text, offset, piece, wanted);
        if (got <= 0 || steps.write_at(target, offset, piece, static_cast<std::size_t>(got)) != got)
            return false;
        offset += static_cast<uint64_t>(got);
    }
    return true;
}

// The plain write's way, from a complete copy of the text, but one save at
// a time and only while the name still names the file: a file that was
// renamed or replaced meanwhile is no longer the one saved to. The disk
// must have room for the whole text before the first old byte is
// overwritten. Where the system sets no room aside, the part of the text
// beyond the old end goes there first, and reaches the disk, and is cut
// off again when it does not fit. Only a failure after that (a failing
// disk, a copy-on-write file system that needs room even to overwrite)
// leaves the old file damaged.
static bool CommitInPlace(const FileSteps &steps, FileHandle &text, FileHandle &target, const NativePath &name,
                          const FileFacts &facts, uint64_t written) {
    std::unique_ptr<char[]> piece(new (std::nothrow) char[kCopyPiece]);
    uint64_t old = 0;
    if (piece == nullptr || !steps.lock(target) || !steps.is_same_file(name, facts) || !steps.size_of(target, old))
        return false;
    uint64_t overwritten = written;
    if (written > old) {
        switch (steps.reserve(target, written)) {
        case Reservation::done:
            break;
        case Reservation::failed:
            return false;
        case Reservation::unsupported:
            if (!CopyRange(steps, text, target, old, written, piece.get()) || !steps.flush(target)) {
                steps.resize(target, old);
                return false;
            }
            overwritten = old;
            break;
        }
    }
    bool ok = CopyRange(steps, text, target, 0, overwritten, piece.get()) && steps.resize(target, written) &&
              steps.flush(target);
    ok = steps.close(std::exchange(text, kNoFile)) && ok;
    return steps.close(std::exchange(target, kNoFile)) && ok;
}

// The old file is replaced only once the new one is on the disk, so that a
// crash never leaves an empty or partial file where a good one was. Where
// the system may refuse to replace a file that is held, both files are
// closed first; elsewhere they stay open, so that a name that takes no
// rename (a file mounted on its own) still receives the complete text in
// place, and `copied` tells that the temporary file stays one.
static bool CommitReplacement(const FileSteps &steps, FileHandle &text, FileHandle &target, const NativePath &textName,
                              const NativePath &name, NativePath &backup, const FileFacts &facts, uint64_t written,
                              bool &copied) {
    bool ok = steps.flush(text);
    if (!steps.renames_open_files) {
        ok = steps.close(std::exchange(text, kNoFile)) && ok;
        ok = steps.close(std::exchange(target, kNoFile)) && ok;
    }
    if (!ok || !steps.is_same_file(name, facts))
        return false;
    switch (steps.replace(textName, name, backup, facts)) {
    case Renaming::done:
        break;
    case Renaming::impossible:
        copied = true;
        return target != kNoFile && CommitInPlace(steps, text, target, name, facts, written);
    case Renaming::failed:
        return false;
    case Renaming::movedAside:
        // The name names nothing now: the new file takes it, or else the
        // old one takes it back.
        if (!steps.move(textName, name)) {
            if (!steps.move(backup, name))
                backup.clear(); // the old file has no other name now: it stays
            return false;
        }
        break;
    }
    // The text is on the disk under the name: closing loses nothing now.
    if (text != kNoFile)
        steps.close(std::exchange(text, kNoFile));
    if (target != kNoFile)
        steps.close(std::exchange(target, kNoFile));
    return true;
}

bool FileReplacement::commit() noexcept {
    if (state_ == nullptr || state_->failed) {
        abandon();
        return false;
    }
    State &s = *state_;
    bool ok = false;
    bool copied = false;
    switch (s.road) {
    case Road::direct:
        ok = steps_->close(std::exchange(s.target, kNoFile));
        break;
    case Road::replace:
        if (steps_->uses_backup && !ClaimName(*steps_, s.folder, s.backup))
            break;
        ok = CommitReplacement(*steps_, s.text, s.target, s.textName, s.name, s.backup, s.facts, s.written, copied);
        break;
    case Road::inPlace:
        ok = CommitInPlace(*steps_, s.text, s.target, s.name, s.facts, s.written);
        break;
    }
    if (ok) {
        if (!copied)
            s.textName.clear(); // it is the target's now
        s.created = false;
    }
    abandon();
    return ok;
}

bool replace_file(const char16_t *path, const void *data, std::size_t bytes) noexcept {
    return replace_file(SystemFileSteps, path, data, bytes);
}

bool replace_file(const FileSteps &steps, const char16_t *path, const void *data, std::size_t bytes) noexcept {
    FileReplacement replacement(&steps);
    return replacement.open(path) && replacement.write(data, bytes) && replacement.commit();
}

} // namespace qexml3::platform
