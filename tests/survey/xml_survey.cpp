// Loads each file named on standard input as a host would, and prints one
// tab-separated line per file for scripts/xml-survey.py:
//   index, kept load, first save, reload, second save, saves equal,
//   strict load, strict message, line, column, offset
// The kept load uses the four KEEP_ options and saves the file in its own
// encoding to OUTDIR/<index>.first.xml; that file is loaded and saved again
// to OUTDIR/<index>.second.xml.
#include <qexml3/module.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace {

// Decodes UTF-8 into UTF-16, since the tree's file calls take char16_t paths. The lead byte gives
// the sequence length and its own payload bits, and each continuation byte adds six more: C3 A9
// gives 0x03, then 0x03 << 6 | 0x29 = U+00E9.
std::u16string Wide(const std::string &utf8) {
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        char32_t c = b;
        std::size_t n = 1;
        if (b >= 0xF0)
            c = b & 0x07, n = 4;
        else if (b >= 0xE0)
            c = b & 0x0F, n = 3;
        else if (b >= 0xC0)
            c = b & 0x1F, n = 2;
        // The bound on i + k keeps a sequence cut short by the end of the string from reading past
        // it.
        for (std::size_t k = 1; k < n && i + k < utf8.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += n;
        // Code points above U+FFFF need a surrogate pair: U+1F600 becomes 0xF600 after the
        // subtraction and splits into D83D and DE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::string Bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Turns each code unit outside ASCII into one '?'; the text must end in a zero unit.
std::string Narrow(const char16_t *text) {
    std::string out;
    for (; *text != 0; ++text)
        out += static_cast<char>(*text < 0x80 ? *text : '?');
    return out;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: xml_survey OUTDIR < list-of-files\n");
        return 2;
    }
    const std::string outdir = argv[1];
    qexml3::Module module;
    if (!module.ok())
        return 1;
    constexpr uint32_t kKeepAll =
        QEXML3_KEEP_COMMENTS | QEXML3_KEEP_DOCTYPE | QEXML3_KEEP_PROCESSING_INSTRUCTIONS | QEXML3_KEEP_TEXT_LAYOUT;
    std::string path;
    for (int index = 0; std::getline(std::cin, path); ++index) {
        const std::u16string wide = Wide(path);
        const std::string first = outdir + "/" + std::to_string(index) + ".first.xml";
        const std::string second = outdir + "/" + std::to_string(index) + ".second.xml";

        qexml3::Ref<qedk::IXMLTree3> tree = module.NewTree();
        qexml3::Ref<qedk::IXMLTreeOptions> options;
        tree->QueryInterface(qedk::IID_IXMLTreeOptions, options.put());
        options->SetReadOptions(kKeepAll | QEXML3_QUIET);
        // Each step runs only if the one before it returned non-zero, so the first 0 among these
        // columns marks the step that failed and the later zeros were never tried.
        const int loaded = tree->LoadFromFile(wide.c_str());
        const int saved = loaded ? tree->SaveToFile(Wide(first).c_str()) : 0;
        const int reloaded = saved ? tree->LoadFromFile(Wide(first).c_str()) : 0;
        const int savedAgain = reloaded ? tree->SaveToFile(Wide(second).c_str()) : 0;
        // A file that cannot be opened reads as an empty string, so testing savedAgain first keeps
        // two such files from counting as equal.
        const int same = savedAgain && Bytes(first) == Bytes(second);

        // The strict load comes after both saves, so it cannot affect them, and right before the
        // error queries, whose results fill the last columns.
        options->SetReadOptions(QEXML3_STRICT | QEXML3_QUIET);
        const int strict = tree->LoadFromFile(wide.c_str());
        char16_t message[128] = {};
        int32_t written = 0, line = 0, column = 0;
        int64_t offset = 0;
        options->GetLastLoadError(message, 128, &written);
        options->GetLastLoadErrorPosition(&line, &column, &offset);
        std::printf("%d\t%d\t%d\t%d\t%d\t%d\t%d\t%s\t%d\t%d\t%lld\n", index, loaded, saved, reloaded, savedAgain, same,
                    strict, Narrow(message).c_str(), line, column, static_cast<long long>(offset));
    }
    return 0;
}
