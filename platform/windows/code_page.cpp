// UTF-8 through the module's own transcoder, whose results are those that
// the system documents for its UTF-8 conversions (ill-formed input and
// unpaired surrogates become U+FFFD) and which is several times faster. The
// ANSI code page is decoded by the transcoder too when it is Windows-1252,
// byte for byte the system's table; encoding to it stays with the system,
// told to make no "best fit" substitutions, and every other ANSI code page
// is the system's alone.
#include "platform/platform.hpp"

#include "transcode/transcode.hpp"

#include <climits>
#include <windows.h>

namespace qexml3::platform {

// The system calls count in int; longer texts are not converted.
static bool fits_int(std::size_t n) { return n <= static_cast<std::size_t>(INT_MAX); }

// A capacity of 0 would make the system call measure instead of convert.
static int capacity_arg(const void *output, std::size_t capacity) {
    return output == nullptr ? 0 : static_cast<int>(fits_int(capacity) ? capacity : INT_MAX);
}

bool ansi_is_single_byte() noexcept {
    CPINFO info{};
    return GetCPInfo(CP_ACP, &info) && info.MaxCharSize == 1;
}

std::size_t multibyte_to_wide(CodePage codePage, const char *input, std::size_t length, char16_t *output,
                              std::size_t capacity) noexcept {
    if (codePage == CodePage::utf8)
        return transcode::utf8_to_utf16(input, length, output, capacity);
    if (GetACP() == 1252)
        return transcode::windows1252_to_utf16(input, length, output, capacity);
    if (length == 0 || input == nullptr || !fits_int(length) || (output != nullptr && capacity == 0))
        return 0;
    const int cap = capacity_arg(output, capacity);
    const int n =
        MultiByteToWideChar(CP_ACP, 0, input, static_cast<int>(length), reinterpret_cast<wchar_t *>(output), cap);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

std::size_t wide_to_multibyte(CodePage codePage, const char16_t *input, std::size_t length, char *output,
                              std::size_t capacity) noexcept {
    if (codePage == CodePage::utf8)
        return transcode::utf16_to_utf8(input, length, output, capacity);
    if (length == 0 || input == nullptr || !fits_int(length) || (output != nullptr && capacity == 0))
        return 0;
    const int cap = capacity_arg(output, capacity);
    // No best fit: a character that the code page lacks becomes "?", never
    // a look-alike such as "<" for U+FF1C that the markup never escaped.
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, reinterpret_cast<const wchar_t *>(input),
                                      static_cast<int>(length), output, cap, nullptr, nullptr);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

} // namespace qexml3::platform
