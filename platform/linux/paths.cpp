#include "platform/linux/paths.hpp"

namespace qexml3::platform {

namespace {

// A byte of a file name that is not UTF-8 travels as the lone unit
// U+DC00 + byte (U+DC80 to U+DCFF), as hosts that read such names from the
// system pass them on; these units name exactly that byte again.
constexpr char16_t EscapedByteFirst = 0xDC80;
constexpr char16_t EscapedByteLast = 0xDCFF;

} // namespace

bool native_path(const char16_t *path, std::string &native) {
    if (path == nullptr)
        return false;
    native.clear();
    for (const char16_t *p = path; *p != 0; ++p) {
        char32_t c = *p;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (p[1] < 0xDC00 || p[1] > 0xDFFF)
                return false;
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(p[1]) - 0xDC00);
            ++p;
        } else if (c >= EscapedByteFirst && c <= EscapedByteLast) {
            native += static_cast<char>(c - 0xDC00);
            continue;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
        if (c < 0x80) {
            native += static_cast<char>(c);
        } else if (c < 0x800) {
            native += static_cast<char>(0xC0 | (c >> 6));
            native += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            native += static_cast<char>(0xE0 | (c >> 12));
            native += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            native += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            native += static_cast<char>(0xF0 | (c >> 18));
            native += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            native += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            native += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return true;
}

} // namespace qexml3::platform
