/*
 * Makes scratch folders that last as long as their TempDir, moves bytes to and from files
 * unchanged, and builds test input in memory. A TempDir claims its folder in the constructor and
 * deletes it in the destructor, with path_ as the only link between the two. The string builders
 * touch no files, so their results can be passed to WriteBytes or straight to a parser.
 */
#include "support/files.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <random>

namespace qexml3::test {

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path()) {}

TempDir::TempDir(const std::filesystem::path &base) {
    std::random_device entropy;
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / ("qexml3-test-" + std::to_string(stamp) + "-" + std::to_string(entropy()));
        std::error_code ec;
        // True only if this call made the folder; an existing one gives false and another name is
        // tried, so the destructor never deletes a folder it did not create.
        if (std::filesystem::create_directory(candidate, ec)) {
            path_ = candidate;
            return;
        }
    }
    ADD_FAILURE() << "cannot make a scratch folder";
}

TempDir::~TempDir() {
    std::error_code ec;
    // path_ stays empty when no folder could be made.
    if (!path_.empty())
        std::filesystem::remove_all(path_, ec);
}

std::u16string TempDir::wide(const std::filesystem::path &name) const { return (path_ / name).u16string(); }

void WriteBytes(const std::filesystem::path &file, const std::string &bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << file.string();
}

std::string ReadBytes(const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Utf16leBytes(const std::u16string &text, bool withMark) {
    std::string bytes = withMark ? std::string("\xFF\xFE", 2) : std::string();
    for (char16_t unit : text) {
        // Low byte first on any host: 0x20AC becomes AC 20.
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

std::string Repeat(const std::string &unit, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += unit;
    return text;
}

std::string LargeAround(const std::string &head, const std::string &unit, const std::string &middle,
                        const std::string &tail) {
    std::string text = head;
    // Half of 5 MiB, 2621440 bytes. unit must not be empty, or the loop never ends; whole units
    // are added, so the size may overshoot.
    while (text.size() < (std::size_t{5} << 19))
        text += unit;
    text += middle;
    while (text.size() < (std::size_t{5} << 20))
        text += unit;
    return text + tail;
}

} // namespace qexml3::test
