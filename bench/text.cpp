// Text helpers of the benchmark's programs.
#include "bench/harness.hpp"

#include <cstdio>
#include <map>

namespace qexml3::bench {

// Writes a copy of a big UTF-8 "prose-" document and returns its path, or an empty string for
// other documents and failed writes. With crlf, "a\nb" grows from 3 to 4 bytes.
std::string LineEndCopy(const Document &doc, const std::string &outFolder, bool crlf) {
    if (doc.small || doc.encoding != "utf8" || doc.name.compare(0, 6, "prose-") != 0)
        return {};
    // Results are kept by path for the life of the process, failures included, so no copy is
    // written or tried twice.
    static std::map<std::string, std::string> written;
    const std::string path = JoinPath(outFolder, doc.name + (crlf ? "-crlf-" : "-lf-") + doc.encoding + ".xml");
    const auto found = written.find(path);
    if (found != written.end())
        return found->second;
    std::string bytes;
    bytes.reserve(doc.bytes.size() + doc.bytes.size() / 64);
    for (const char c : doc.bytes) {
        if (c == '\n' && crlf)
            bytes += '\r';
        bytes += c;
    }
    std::FILE *file = std::fopen(path.c_str(), "wb");
    bool ok = file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose stands before ok so that the file is closed even after a short write.
    if (file != nullptr)
        ok = std::fclose(file) == 0 && ok;
    return written[path] = ok ? path : std::string();
}

// Decodes UTF-8 without validating it: C3 A9 gives (3 << 6) | 0x29 = 0xE9. A sequence cut off by
// the end of the string yields what was read so far.
std::u16string Widen(const std::string &utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        char32_t c = b;
        int extra = 0;
        if (b >= 0xF0)
            c = b & 0x07, extra = 3;
        else if (b >= 0xE0)
            c = b & 0x0F, extra = 2;
        else if (b >= 0xC0)
            c = b & 0x1F, extra = 1;
        ++i;
        for (; extra > 0 && i < utf8.size(); --extra, ++i)
            c = (c << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3F);
        // Beyond 16 bits a surrogate pair is needed: 0x1F600 becomes D83D DE00.
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::string JoinPath(const std::string &folder, const std::string &file) {
    if (folder.empty())
        return file;
    const char last = folder.back();
    return last == '/' || last == '\\' ? folder + file : folder + "/" + file;
}

} // namespace qexml3::bench
