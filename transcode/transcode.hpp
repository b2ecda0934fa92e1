// UTF-8 and Windows-1252 to and from UTF-16, with block paths for the
// instruction sets of x86 processors, chosen once by what the processor
// runs. Every path gives exactly the units (or bytes) of the
// character-at-a-time reference (scalar.hpp): ill-formed UTF-8 becomes
// U+FFFD, one per maximal ill-formed subpart; an unpaired surrogate becomes
// U+FFFD in UTF-8; a character that Windows-1252 lacks becomes "?".
//
// Each conversion follows one protocol: with a null `output` it measures and
// returns the number of units (bytes) that the conversion produces;
// otherwise it writes at most `capacity` and returns how many it wrote, or 0
// when they do not fit. Nothing is written past the units it returns.
#pragma once

#include <cstddef>

namespace qexml3::transcode {

// The paths, from the reference up; each needs the one before it.
enum class Isa { scalar, sse2, sse41, avx2, avx512 };
constexpr Isa kAllIsas[] = {Isa::scalar, Isa::sse2, Isa::sse41, Isa::avx2, Isa::avx512};

const char *isa_name(Isa isa) noexcept;
// Whether this processor (and this build) runs the path.
bool isa_supported(Isa isa) noexcept;
// The fastest path that this processor runs, found on the first call. The
// environment variable QEXML3_TRANSCODE_ISA ("scalar", "sse2", "sse41",
// "avx2", "avx512") caps the choice, so that a whole program can be run on a slower
// path to test or measure it; it never picks a path the processor lacks.
Isa best_isa() noexcept;
// The path that a cap named `name` leaves of `fastest`: the slower of the
// two, or `fastest` when `name` is null or names no path.
Isa capped_isa(Isa fastest, const char *name) noexcept;
// The environment variable that caps the choice.
constexpr const char *kIsaCapVariable = "QEXML3_TRANSCODE_ISA";

std::size_t utf8_to_utf16(Isa isa, const char *input, std::size_t length, char16_t *output,
                          std::size_t capacity) noexcept;
std::size_t utf16_to_utf8(Isa isa, const char16_t *input, std::size_t length, char *output,
                          std::size_t capacity) noexcept;
std::size_t windows1252_to_utf16(Isa isa, const char *input, std::size_t length, char16_t *output,
                                 std::size_t capacity) noexcept;
std::size_t utf16_to_windows1252(Isa isa, const char16_t *input, std::size_t length, char *output,
                                 std::size_t capacity) noexcept;

// The bytes of the longest well-formed UTF-8 that `input` starts with.
std::size_t utf8_well_formed_length(const char *input, std::size_t length) noexcept;
// The bytes of the maximal ill-formed subpart that `input` starts with (1 to
// 3), or 0 when it starts with a well-formed character or is empty.
std::size_t utf8_ill_formed_length(const char *input, std::size_t length) noexcept;

// The same on the fastest path.
inline std::size_t utf8_to_utf16(const char *input, std::size_t length, char16_t *output,
                                 std::size_t capacity) noexcept {
    return utf8_to_utf16(best_isa(), input, length, output, capacity);
}
inline std::size_t utf16_to_utf8(const char16_t *input, std::size_t length, char *output,
                                 std::size_t capacity) noexcept {
    return utf16_to_utf8(best_isa(), input, length, output, capacity);
}
inline std::size_t windows1252_to_utf16(const char *input, std::size_t length, char16_t *output,
                                        std::size_t capacity) noexcept {
    return windows1252_to_utf16(best_isa(), input, length, output, capacity);
}
inline std::size_t utf16_to_windows1252(const char16_t *input, std::size_t length, char *output,
                                        std::size_t capacity) noexcept {
    return utf16_to_windows1252(best_isa(), input, length, output, capacity);
}

} // namespace qexml3::transcode
