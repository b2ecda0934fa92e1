// The driver of scripts/module-diff.sh: loads each file named on standard
// input with every combination of read options through the module at
// MODULE, and prints one line per file and option set with what a host can
// see of the result: the load's answer, the last error's message and
// position, the export of the document, the answer and the bytes of a save,
// and the same for the file's bytes loaded as a string. Two builds of the
// module behave alike on these files when their outputs are equal; what the
// module itself prints on a failed load goes to standard output too, between
// the lines.
#include <qexml3/module.hpp>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// FNV-1a over bytes, to keep the lines short.
struct Digest {
    uint64_t value = 1469598103934665603ull;
    void Add(const void *data, std::size_t bytes) {
        for (std::size_t i = 0; i < bytes; ++i)
            value = (value ^ static_cast<const unsigned char *>(data)[i]) * 1099511628211ull;
    }
};

std::string Bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A path of bytes as UTF-16 (ASCII and Latin-1 letters of paths only).
std::u16string Wide(const std::string &text) { return std::u16string(text.begin(), text.end()); }

std::string Hex(uint64_t value) {
    char buffer[20];
    std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(value));
    return buffer;
}

// The load's answer, its error and position, and the export of the document.
std::string Outcome(qedk::IXMLTree3 &tree, qedk::IXMLTreeOptions &options, int32_t loaded) {
    std::string line = std::to_string(loaded);
    char16_t message[512] = {};
    int32_t written = -7, row = -7, column = -7;
    int64_t offset = -7;
    const int32_t error = options.GetLastLoadError(message, 511, &written);
    const int32_t position = options.GetLastLoadErrorPosition(&row, &column, &offset);
    Digest errorDigest;
    errorDigest.Add(message, sizeof(char16_t) * (written > 0 && written < 512 ? written : 0));
    line += " e" + std::to_string(error) + ":" + std::to_string(written) + ":" + Hex(errorDigest.value);
    line += " p" + std::to_string(position) + ":" + std::to_string(row) + ":" + std::to_string(column) + ":" +
            std::to_string(offset);
    // GetXmlText answers the size to ask for, or 0 when the whole text is in
    // the buffer.
    int32_t size = 0;
    const int32_t measured = tree.GetXmlText(nullptr, nullptr, 0, &size);
    std::vector<char16_t> text(measured > 0 ? static_cast<std::size_t>(measured) : 1);
    int32_t got = 0;
    const int32_t exported = tree.GetXmlText(nullptr, text.data(), static_cast<int32_t>(text.size()), &got);
    Digest textDigest;
    textDigest.Add(text.data(), sizeof(char16_t) * static_cast<std::size_t>(got > 0 && got <= measured ? got : 0));
    line += " x" + std::to_string(measured) + ":" + std::to_string(size) + ":" + std::to_string(exported) + ":" +
            std::to_string(got) + ":" + Hex(textDigest.value);
    return line;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: module_diff MODULE SCRATCH-FILE < list-of-files\n");
        return 2;
    }
    qexml3::Module module(argv[1]);
    if (!module.ok()) {
        std::fprintf(stderr, "%s\n", module.error().c_str());
        return 1;
    }
    const std::string scratch = argv[2];
    const std::u16string wideScratch = Wide(scratch);
    std::string path;
    while (std::getline(std::cin, path)) {
        const std::string bytes = Bytes(path);
        // The file's bytes as code units of a host's string, up to the first
        // zero unit, which ends it.
        std::u16string asString;
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            asString += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                              static_cast<unsigned char>(bytes[i + 1]) << 8);
        for (uint32_t flags = 0; flags < 64; ++flags) {
            qexml3::Ref<qedk::IXMLTree3> tree = module.NewTree();
            qexml3::Ref<qedk::IXMLTreeOptions> options;
            tree->QueryInterface(qedk::IID_IXMLTreeOptions, options.put());
            options->SetReadOptions(flags);
            std::fflush(stdout);
            std::string line = path + " " + std::to_string(flags) + " F " +
                               Outcome(*tree.get(), *options.get(), tree->LoadFromFile(Wide(path).c_str()));
            std::remove(scratch.c_str());
            const int32_t saved = tree->SaveToFile(wideScratch.c_str());
            Digest saveDigest;
            const std::string savedBytes = Bytes(scratch);
            saveDigest.Add(savedBytes.data(), savedBytes.size());
            line +=
                " s" + std::to_string(saved) + ":" + std::to_string(savedBytes.size()) + ":" + Hex(saveDigest.value);
            line += " S " + Outcome(*tree.get(), *options.get(), tree->LoadFromString(asString.c_str()));
            std::fflush(stdout);
            std::printf("%s\n", line.c_str());
        }
    }
    return 0;
}
