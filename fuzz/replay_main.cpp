// Runs every file of the fuzz corpora through its target once, without the
// fuzzer: each corpus input, and each crash input kept from a fuzz run,
// stays a regression test of every build.
//
//     fuzz_replay CORPUS_ROOT     (the folder that holds load/, eight_bit/, operations/, options/, text/, form/)
#include "fuzz/targets.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Target = int (*)(const uint8_t *, std::size_t);

struct Corpus {
    const char *folder;
    Target target;
};

constexpr Corpus Corpora[] = {
    {"load", qexml3::fuzz::FuzzLoad},
    {"eight_bit", qexml3::fuzz::FuzzEightBit},
    {"operations", qexml3::fuzz::FuzzOperations},
    {"options", qexml3::fuzz::FuzzOptions},
    {"text", qexml3::fuzz::FuzzText},
    {"form", qexml3::fuzz::FuzzForm},
};

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_replay CORPUS_ROOT\n");
        return 2;
    }
    for (const Corpus &corpus : Corpora) {
        const std::filesystem::path folder = std::filesystem::path(argv[1]) / corpus.folder;
        std::vector<std::filesystem::path> files;
        std::error_code ec;
        for (const auto &entry : std::filesystem::recursive_directory_iterator(folder, ec))
            if (entry.is_regular_file())
                files.push_back(entry.path());
        if (files.empty()) {
            std::fprintf(stderr, "no corpus in %s\n", folder.string().c_str());
            return 1;
        }
        std::sort(files.begin(), files.end());
        for (const auto &file : files) {
            std::ifstream in(file, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            std::fprintf(stderr, "%s\n", file.string().c_str());
            corpus.target(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
        }
        std::printf("%s: %zu inputs\n", corpus.folder, files.size());
    }
    return 0;
}
