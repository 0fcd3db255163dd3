// libFuzzer target: an image made from the input, written by zkimg's PNG
// writer and read back by its reader, must come back unchanged.
// Layout of the input: png_targets.cpp.
#include <cstddef>
#include <cstdint>

#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!fuzz::RunPngRoundTrip(data, size)) __builtin_trap();
    return 0;
}
