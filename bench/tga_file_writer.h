// The TGA writer of the benchmarks' input files: any pixel size,
// uncompressed or run-length, with or without a colour map. It composes the
// files with the tests' TgaBuilder, not the module, so the decode inputs do
// not depend on our encoder.
#pragma once

#include <cstdint>
#include <vector>

#include "pictures.h"

namespace bench {

enum class Compression { None, RunLength };

// Bottom row first, with a TGA 2.0 footer. True-colour pictures become image
// type 2 or 10, grey ones 3 or 11, colour-mapped ones 1 or 9 with a 24-bit
// colour map of 256 entries. 32-bit files carry 8 attribute bits. Run-length
// rows: two or more equal neighbours form a run packet, other pixels gather
// into raw packets; no packet crosses the end of a row.
std::vector<std::uint8_t> WriteTgaFile(const Picture& picture, Compression compression);

}  // namespace bench
