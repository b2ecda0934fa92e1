#include "platform/linux/paths.hpp"

#include "transcode/transcode.hpp"
#include "transcode/unicode.hpp"

namespace qexml3::platform {

namespace {

// A byte of a file name that is not UTF-8 travels as the lone unit
// U+DC00 + byte (U+DC80 to U+DCFF), as hosts that read such names from the
// system pass them on; these units name exactly that byte again.
constexpr char16_t EscapedByteFirst = 0xDC80;
constexpr char16_t EscapedByteLast = 0xDCFF;

using transcode::IsHighSurrogate;
using transcode::IsLowSurrogate;

// Appends the UTF-8 of `length` units that hold no unpaired surrogate.
void AppendUtf8(const char16_t *units, std::size_t length, std::string &native) {
    if (length == 0)
        return;
    const std::size_t before = native.size();
    native.resize(before + 3 * length);
    native.resize(before + transcode::utf16_to_utf8(units, length, &native[before], 3 * length));
}

} // namespace

bool native_path(const char16_t *path, std::string &native) {
    if (path == nullptr)
        return false;
    native.clear();
    std::size_t run = 0; // where the units not yet converted start
    std::size_t i = 0;
    for (; path[i] != 0; ++i) {
        const char16_t unit = path[i];
        if (IsHighSurrogate(unit)) {
            if (!IsLowSurrogate(path[i + 1]))
                return false;
            ++i; // a pair
        } else if (unit >= EscapedByteFirst && unit <= EscapedByteLast) {
            AppendUtf8(path + run, i - run, native);
            native += static_cast<char>(unit - 0xDC00);
            run = i + 1;
        } else if (IsLowSurrogate(unit)) {
            return false;
        }
    }
    AppendUtf8(path + run, i - run, native);
    return true;
}

} // namespace qexml3::platform
