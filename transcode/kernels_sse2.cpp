// The block paths for SSE2, which every x86-64 processor and every processor
// that the 32-bit build runs on has. Shuffles are done through memory.
#include "transcode/kernels.hpp"

#if QEXML3_TRANSCODE_X86
#include <immintrin.h>

#define QEXML3_KERNEL_NAMESPACE sse2
#define QEXML3_KERNEL_TARGET __attribute__((target("sse2")))
#define QEXML3_KERNEL_PSHUFB 0
#define QEXML3_KERNEL_SSE41 0
#define QEXML3_KERNEL_AVX2 0
#include "transcode/kernels.inc"
#endif
