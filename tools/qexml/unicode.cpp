#include "unicode.hpp"

namespace qexml::tool {

namespace {

constexpr char32_t Replacement = 0xFFFD;

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

void AppendUtf16(std::u16string &out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
}

void AppendUtf8(std::string &out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes UTF-8; a maximal ill-formed subpart of `taken` bytes at `bytes`
// is handed to `illFormed`, which appends what stands for it.
template <class IllFormed>
std::u16string DecodeUtf8(std::string_view text, IllFormed illFormed) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out += static_cast<char16_t>(lead);
            ++i;
            continue;
        }
        // The sequence length and the range of the second byte, which rules
        // out overlong forms, surrogates and values beyond U+10FFFF.
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;
        char32_t c = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, c = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, c = lead & 0x0F;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, c = lead & 0x07;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        }
        std::size_t taken = 1;
        if (length != 0) {
            for (; taken < length && i + taken < text.size(); ++taken) {
                const auto byte = static_cast<unsigned char>(text[i + taken]);
                const bool fits = taken == 1 ? byte >= low && byte <= high : IsContinuation(byte);
                if (!fits)
                    break;
                c = (c << 6) | (byte & 0x3F);
            }
        }
        if (taken == length)
            AppendUtf16(out, c);
        else
            illFormed(out, text.substr(i, taken));
        i += taken;
    }
    return out;
}

} // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
    return DecodeUtf8(text, [](std::u16string &out, std::string_view) { out += static_cast<char16_t>(Replacement); });
}

bool IsUtf8(std::string_view bytes) {
    bool wellFormed = true;
    DecodeUtf8(bytes, [&](std::u16string &, std::string_view) { wellFormed = false; });
    return wellFormed;
}

std::u16string NameFromBytes(std::string_view bytes) {
    return DecodeUtf8(bytes, [](std::u16string &out, std::string_view subpart) {
        for (char byte : subpart)
            out += static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(byte));
    });
}

std::string NameToBytes(std::u16string_view name) {
    std::string out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size() && (name[i] < 0xDC80 || name[i] > 0xDCFF))
            continue;
        // A lone unit U+DC80 to U+DCFF; one right after a high surrogate is
        // the second half of a pair.
        if (i < name.size() && i > 0 && name[i - 1] >= 0xD800 && name[i - 1] <= 0xDBFF)
            continue;
        out += Utf16ToUtf8(name.substr(start, i - start));
        if (i < name.size())
            out += static_cast<char>(name[i] - 0xDC00);
        start = i + 1;
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = Replacement;
        }
        AppendUtf8(out, c);
    }
    return out;
}

} // namespace qexml::tool
