// The libFuzzer entry point of one target; QEXML3_FUZZ_TARGET names it.
#include "fuzz/targets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    return qexml3::fuzz::QEXML3_FUZZ_TARGET(data, size);
}
