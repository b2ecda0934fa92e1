// Scratch folders and byte-exact files for tests that load and save.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace qexml3::test {

// A fresh folder, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    // In `base` instead of the system's temporary folder.
    explicit TempDir(const std::filesystem::path &base);
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    ~TempDir();

    const std::filesystem::path &path() const { return path_; }
    // The wide path of `name` inside the folder, as a tree takes it.
    std::u16string wide(const std::filesystem::path &name) const;

private:
    std::filesystem::path path_;
};

void WriteBytes(const std::filesystem::path &file, const std::string &bytes);
std::string ReadBytes(const std::filesystem::path &file);

// UTF-16LE bytes of a wide string, optionally preceded by FF FE.
std::string Utf16leBytes(const std::u16string &text, bool withMark);

// `unit` `times` times over.
std::string Repeat(const std::string &unit, std::size_t times);

// A document of 5 MiB, large enough to be read in pieces: `head`, `unit`
// again and again, `middle` half-way, `unit` again up to the size, `tail`.
std::string LargeAround(const std::string &head, const std::string &unit, const std::string &middle,
                        const std::string &tail);

} // namespace qexml3::test
