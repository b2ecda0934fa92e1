// The block paths of each instruction set. Each converts the longest prefix
// of its input that it can take in blocks, whole characters only, and stops
// at the first block that it cannot take (ill-formed input, a character it
// leaves to the reference, the last bytes of the input, or an output with
// less room than a block): what it returns tells how far it got, which is a
// character boundary. It writes at most `space` units, and nothing past the
// units it reports that a conversion of the rest of the input would not
// overwrite.
#pragma once

#include <cstddef>

namespace qexml3::transcode {

struct Progress {
    std::size_t read = 0;    // input units (bytes) taken
    std::size_t written = 0; // output units (bytes) made
};

using DecodeKernel = Progress (*)(const unsigned char *in, std::size_t n, char16_t *out, std::size_t space) noexcept;
using EncodeKernel = Progress (*)(const char16_t *in, std::size_t n, char *out, std::size_t space) noexcept;

struct Kernels {
    DecodeKernel decode_utf8;
    EncodeKernel encode_utf8;
    DecodeKernel decode_1252;
    EncodeKernel encode_1252;
};

#if defined(__x86_64__) || defined(__i386__)
#define QEXML3_TRANSCODE_X86 1
namespace sse2 {
extern const Kernels kKernels;
}
namespace sse41 {
extern const Kernels kKernels;
}
namespace avx2 {
extern const Kernels kKernels;
}
#if defined(__x86_64__)
// (In 32-bit code, the masks of 64 bytes that these steps work on take two
// registers each, and AVX2 is faster.)
#define QEXML3_TRANSCODE_AVX512 1
namespace avx512 {
extern const Kernels kKernels;
}
#else
#define QEXML3_TRANSCODE_AVX512 0
#endif
#else
#define QEXML3_TRANSCODE_AVX512 0
#define QEXML3_TRANSCODE_X86 0
#endif

} // namespace qexml3::transcode
