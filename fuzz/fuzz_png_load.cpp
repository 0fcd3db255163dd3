// libFuzzer target: zkimg's PNG reader on hostile files, the one-call reader
// held to libpng's pixels. Layout of the input: harness.h.
#include <cstddef>
#include <cstdint>

#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!fuzz::RunPngLoad(data, size)) __builtin_trap();
    return 0;
}
