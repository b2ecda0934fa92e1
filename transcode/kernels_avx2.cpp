// The block paths for AVX2: text of one- to three-byte characters 32 bytes
// a step in 256-bit registers, the rest as SSE4.1 does it in the shorter VEX
// encoding.
#include "transcode/kernels.hpp"

#if QEXML3_TRANSCODE_X86
#include <immintrin.h>

#define QEXML3_KERNEL_NAMESPACE avx2
#define QEXML3_KERNEL_TARGET __attribute__((target("sse2,ssse3,sse4.1,avx,avx2")))
#define QEXML3_KERNEL_PSHUFB 1
#define QEXML3_KERNEL_SSE41 1
#define QEXML3_KERNEL_AVX2 1
#include "transcode/kernels.inc"
#endif
