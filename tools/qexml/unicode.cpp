// The module's own transcoder, which the tool shares with the module's
// conversions and its path names.
#include "unicode.hpp"

#include "transcode/transcode.hpp"
#include "transcode/unicode.hpp"

namespace qexml3::tool {

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out(text.size(), u'\0'); // each byte gives at most one unit
    out.resize(qexml3::transcode::utf8_to_utf16(text.data(), text.size(), out.data(), out.size()));
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out(3 * text.size(), '\0'); // each unit gives at most three bytes
    out.resize(qexml3::transcode::utf16_to_utf8(text.data(), text.size(), out.data(), out.size()));
    return out;
}

bool IsUtf8(std::string_view bytes) {
    return qexml3::transcode::utf8_well_formed_length(bytes.data(), bytes.size()) == bytes.size();
}

std::u16string NameFromBytes(std::string_view bytes) {
    std::u16string out;
    while (!bytes.empty()) {
        const std::size_t good = qexml3::transcode::utf8_well_formed_length(bytes.data(), bytes.size());
        out += Utf8ToUtf16(bytes.substr(0, good));
        bytes.remove_prefix(good);
        const std::size_t bad = qexml3::transcode::utf8_ill_formed_length(bytes.data(), bytes.size());
        for (std::size_t k = 0; k < bad; ++k)
            out += static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(bytes[k]));
        bytes.remove_prefix(bad);
    }
    return out;
}

std::string NameToBytes(std::u16string_view name) {
    std::string out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size() && (name[i] < 0xDC80 || name[i] > 0xDCFF))
            continue;
        // A lone unit U+DC80 to U+DCFF; one right after a high surrogate is
        // the second half of a pair.
        if (i < name.size() && i > 0 && transcode::IsHighSurrogate(name[i - 1]))
            continue;
        out += Utf16ToUtf8(name.substr(start, i - start));
        if (i < name.size())
            out += static_cast<char>(name[i] - 0xDC00);
        start = i + 1;
    }
    return out;
}

} // namespace qexml3::tool
