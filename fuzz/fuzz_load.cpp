// libFuzzer target: Load of hostile files, into a new image or the caller's.
// Options and layout of the input: harness.h.
#include <cstddef>
#include <cstdint>

#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!fuzz::RunLoad(data, size)) __builtin_trap();
    return 0;
}
