// UTF-8 and Windows-1252 to and from UTF-16, as the Windows conversion calls
// do them for the two code pages that the module uses, on the fastest path
// of the transcoder that this processor runs.
#include "platform/platform.hpp"

#include "transcode/transcode.hpp"

namespace qexml3::platform {

bool ansi_is_single_byte() noexcept { return true; } // Windows-1252

std::size_t multibyte_to_wide(CodePage codePage, const char *input, std::size_t length, char16_t *output,
                              std::size_t capacity) noexcept {
    return codePage == CodePage::utf8 ? transcode::utf8_to_utf16(input, length, output, capacity)
                                      : transcode::windows1252_to_utf16(input, length, output, capacity);
}

std::size_t wide_to_multibyte(CodePage codePage, const char16_t *input, std::size_t length, char *output,
                              std::size_t capacity) noexcept {
    return codePage == CodePage::utf8 ? transcode::utf16_to_utf8(input, length, output, capacity)
                                      : transcode::utf16_to_windows1252(input, length, output, capacity);
}

} // namespace qexml3::platform
