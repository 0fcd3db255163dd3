// libFuzzer target: an image made from the input, saved and loaded back,
// must come back unchanged.
// Options and layout of the input: harness.h.
#include <cstddef>
#include <cstdint>

#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!fuzz::RunRoundTrip(data, size)) __builtin_trap();
    return 0;
}
