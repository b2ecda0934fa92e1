// The conversions: the block path of the chosen instruction set takes what
// it can, the reference takes over for a short stretch wherever the block
// path stops, and the two take turns to the end. Both start and end on
// character boundaries, so the result is the reference's own.
#include "transcode/transcode.hpp"

#include "transcode/kernels.hpp"
#include "transcode/scalar.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace qexml3::transcode {

namespace {

// What the reference takes after a block path stops, before the block path
// tries again: enough to step over what stopped it, and more each time that
// the block path got nowhere, so that text it cannot take costs it little.
constexpr std::size_t kStretch = 16;
constexpr std::size_t kLongestStretch = 1024;
constexpr std::size_t kUsefulRun = 64;

std::size_t NextStretch(std::size_t stretch, std::size_t taken) noexcept {
    return taken >= kUsefulRun ? kStretch : std::min(2 * stretch, kLongestStretch);
}
// Measuring runs the block paths into this much scratch at a time.
constexpr std::size_t kScratch = 256;

const Kernels *KernelsOf(Isa isa) noexcept {
#if QEXML3_TRANSCODE_X86
    switch (isa) {
    case Isa::scalar:
        return nullptr;
    case Isa::sse2:
        return &sse2::kKernels;
    case Isa::sse41:
        return &sse41::kKernels;
    case Isa::avx2:
        return &avx2::kKernels;
    case Isa::avx512:
#if QEXML3_TRANSCODE_AVX512
        return &avx512::kKernels;
#else
        return nullptr;
#endif
    }
#else
    static_cast<void>(isa);
#endif
    return nullptr;
}

// The kernel of `isa` for one conversion, or null where the processor does
// not run it (the reference then does all).
template <class Kernel>
Kernel Pick(Isa isa, Kernel Kernels::*which) noexcept {
    const Kernels *k = isa == best_isa() || isa_supported(isa) ? KernelsOf(isa) : nullptr;
    return k != nullptr ? k->*which : nullptr;
}

// Runs `kernel` on in[i, n) into `out`, or into scratch when `out` only
// measures, and moves i and `out` past what it took; gives how far it got.
template <class In, class Unit, class Kernel, class Out>
std::size_t RunKernel(Kernel kernel, const In *in, std::size_t n, std::size_t &i, Out &out) noexcept {
    Unit *to = out.cursor();
    Unit scratch[kScratch];
    const Progress p =
        to != nullptr ? kernel(in + i, n - i, to, out.space()) : kernel(in + i, n - i, scratch, kScratch);
    i += p.read;
    out.advance(p.written);
    return p.read;
}

template <class Out>
bool DecodeUtf8(DecodeKernel kernel, const unsigned char *in, std::size_t n, Out &out) noexcept {
    std::size_t i = 0, stretch = kStretch;
    while (i < n) {
        if (kernel != nullptr) {
            stretch = NextStretch(stretch, RunKernel<unsigned char, char16_t>(kernel, in, n, i, out));
            if (i == n)
                break;
        }
        if (!scalar::decode_utf8(in, n, i, kernel != nullptr ? std::min(n, i + stretch) : n, out))
            return false;
    }
    return true;
}

template <class Out, class Step>
bool Encode(EncodeKernel kernel, const char16_t *in, std::size_t n, Out &out, Step step) noexcept {
    std::size_t i = 0, stretch = kStretch;
    while (i < n) {
        if (kernel != nullptr) {
            stretch = NextStretch(stretch, RunKernel<char16_t, char>(kernel, in, n, i, out));
            if (i == n)
                break;
        }
        if (!step(in, n, i, kernel != nullptr ? std::min(n, i + stretch) : n, out))
            return false;
    }
    return true;
}

template <class Out>
bool EncodeUtf8(EncodeKernel kernel, const char16_t *in, std::size_t n, Out &out) noexcept {
    return Encode(kernel, in, n, out, [](const char16_t *p, std::size_t m, std::size_t &i, std::size_t stop, Out &o) {
        return scalar::encode_utf8(p, m, i, stop, o);
    });
}

template <class Out>
bool Encode1252(EncodeKernel kernel, const char16_t *in, std::size_t n, Out &out) noexcept {
    return Encode(kernel, in, n, out, [](const char16_t *p, std::size_t m, std::size_t &i, std::size_t stop, Out &o) {
        return scalar::encode_1252(p, m, i, stop, o);
    });
}

} // namespace

const char *isa_name(Isa isa) noexcept {
    switch (isa) {
    case Isa::scalar:
        return "scalar";
    case Isa::sse2:
        return "SSE2";
    case Isa::sse41:
        return "SSE4.1";
    case Isa::avx2:
        return "AVX2";
    case Isa::avx512:
        return "AVX-512";
    }
    return "?";
}

bool isa_supported(Isa isa) noexcept {
    if (isa == Isa::scalar)
        return true;
#if QEXML3_TRANSCODE_X86
    __builtin_cpu_init();
    const bool sse2 = __builtin_cpu_supports("sse2");
    const bool sse41 = sse2 && __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1");
    const bool avx2 = sse41 && __builtin_cpu_supports("avx2");
    switch (isa) {
    case Isa::sse2:
        return sse2;
    case Isa::sse41:
        return sse41;
    case Isa::avx2:
        return avx2;
    case Isa::avx512:
        // (The processor's own report of these includes the system's saving
        // of the 512-bit registers.)
        return QEXML3_TRANSCODE_AVX512 && avx2 && __builtin_cpu_supports("popcnt") &&
               __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
               __builtin_cpu_supports("avx512vbmi2");
    case Isa::scalar:
        break;
    }
#endif
    return false;
}

Isa capped_isa(Isa fastest, const char *name) noexcept {
    if (name == nullptr)
        return fastest;
    static constexpr const char *kCapNames[] = {"scalar", "sse2", "sse41", "avx2", "avx512"};
    static_assert(std::size(kCapNames) == std::size(kAllIsas), "a cap name for each path");
    for (const Isa isa : kAllIsas)
        if (std::strcmp(name, kCapNames[static_cast<int>(isa)]) == 0)
            return static_cast<int>(isa) < static_cast<int>(fastest) ? isa : fastest;
    return fastest;
}

Isa best_isa() noexcept {
    static const Isa best = [] {
        Isa found = Isa::scalar;
        for (const Isa isa : kAllIsas)
            if (isa_supported(isa))
                found = isa;
        return capped_isa(found, std::getenv(kIsaCapVariable));
    }();
    return best;
}

std::size_t utf8_to_utf16(Isa isa, const char *input, std::size_t length, char16_t *output,
                          std::size_t capacity) noexcept {
    if (length == 0 || input == nullptr)
        return 0;
    const auto *bytes = reinterpret_cast<const unsigned char *>(input);
    const DecodeKernel kernel = Pick(isa, &Kernels::decode_utf8);
    if (output != nullptr && capacity >= length) {
        // Each byte gives at most one unit.
        scalar::UncheckedSink<char16_t> out(output);
        DecodeUtf8(kernel, bytes, length, out);
        return out.count();
    }
    scalar::Sink<char16_t> out(output, capacity);
    return DecodeUtf8(kernel, bytes, length, out) ? out.count() : 0;
}

std::size_t utf16_to_utf8(Isa isa, const char16_t *input, std::size_t length, char *output,
                          std::size_t capacity) noexcept {
    if (length == 0 || input == nullptr)
        return 0;
    const EncodeKernel kernel = Pick(isa, &Kernels::encode_utf8);
    if (output != nullptr && capacity / 3 >= length) {
        // Each unit gives at most three bytes (a pair, four for two units).
        scalar::UncheckedSink<char> out(output);
        EncodeUtf8(kernel, input, length, out);
        return out.count();
    }
    scalar::Sink<char> out(output, capacity);
    return EncodeUtf8(kernel, input, length, out) ? out.count() : 0;
}

std::size_t utf8_well_formed_length(const char *input, std::size_t length) noexcept {
    const auto *bytes = reinterpret_cast<const unsigned char *>(input);
    std::size_t i = 0;
    while (i < length) {
        if (bytes[i] < 0x80) {
            ++i;
            continue;
        }
        const scalar::Sequence sequence = scalar::read_sequence(bytes, length, i);
        if (!sequence.wellFormed)
            break;
        i += sequence.length;
    }
    return i;
}

std::size_t utf8_ill_formed_length(const char *input, std::size_t length) noexcept {
    const auto *bytes = reinterpret_cast<const unsigned char *>(input);
    if (length == 0 || bytes[0] < 0x80)
        return 0;
    const scalar::Sequence sequence = scalar::read_sequence(bytes, length, 0);
    return sequence.wellFormed ? 0 : sequence.length;
}

std::size_t windows1252_to_utf16(Isa isa, const char *input, std::size_t length, char16_t *output,
                                 std::size_t capacity) noexcept {
    if (length == 0 || input == nullptr)
        return 0;
    if (output == nullptr)
        return length; // one unit per byte
    if (capacity < length)
        return 0;
    const auto *bytes = reinterpret_cast<const unsigned char *>(input);
    const DecodeKernel kernel = Pick(isa, &Kernels::decode_1252);
    std::size_t i = 0;
    while (i < length) {
        if (kernel != nullptr) {
            i += kernel(bytes + i, length - i, output + i, capacity - i).read;
            if (i == length)
                break;
        }
        const std::size_t stop = kernel != nullptr ? std::min(length, i + kStretch) : length;
        for (; i < stop; ++i)
            output[i] = scalar::decode_1252_byte(bytes[i]);
    }
    return length;
}

std::size_t utf16_to_windows1252(Isa isa, const char16_t *input, std::size_t length, char *output,
                                 std::size_t capacity) noexcept {
    if (length == 0 || input == nullptr)
        return 0;
    const EncodeKernel kernel = Pick(isa, &Kernels::encode_1252);
    if (output != nullptr && capacity >= length) {
        scalar::UncheckedSink<char> out(output);
        Encode1252(kernel, input, length, out);
        return out.count();
    }
    scalar::Sink<char> out(output, capacity);
    return Encode1252(kernel, input, length, out) ? out.count() : 0;
}

} // namespace qexml3::transcode
