// Writing a file the way a safe save does: the bytes go to a new file, are
// made durable, and the new file replaces the old one in one step. The save
// rows use it to give a peer the same durability as the module's save over
// an existing file.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace qexml3::bench {

// The call that makes a file's data durable here, for the rows' names.
extern const char *const SyncCallName;

// Writes `data` to `path`.tmp, makes it durable and renames it over `path`.
bool WriteAndReplace(const std::string &path, const void *data, std::size_t size);

// Makes the data of the written file `temporary` durable and renames it
// over `path`.
bool SyncAndReplace(const std::string &temporary, const std::string &path);

// Whether rows can take each sample in a new process.
extern const bool CanFork;

// Runs `prepare` and then `run` in a forked child and gives the seconds that
// `run` took there, or -1 when it failed or no child could be made.
double TimeInChild(const std::function<void()> &prepare, const std::function<bool()> &run);

} // namespace qexml3::bench
