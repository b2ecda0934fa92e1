// The block paths for SSSE3 and SSE4.1: byte shuffles in a register.
#include "transcode/kernels.hpp"

#if QEXML3_TRANSCODE_X86
#include <immintrin.h>

#define QEXML3_KERNEL_NAMESPACE sse41
#define QEXML3_KERNEL_TARGET __attribute__((target("sse2,ssse3,sse4.1")))
#define QEXML3_KERNEL_PSHUFB 1
#define QEXML3_KERNEL_SSE41 1
#define QEXML3_KERNEL_AVX2 0
#include "transcode/kernels.inc"
#endif
