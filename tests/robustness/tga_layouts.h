// Representative TGA files, one of every layout the reader decodes (image
// types 1, 2, 3, 9, 10 and 11; 8-, 24- and 32-bit pixels; colour maps of 15,
// 16, 24 and 32 bits; bottom and top origin; with and without footer, ID
// field and extension area), plus a few it refuses. Shared by the fault
// sweep, the threads test and the fuzzers' seed maker, all built with the
// one TgaBuilder.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "support/tga_builder.h"
#include "zk/types.h"

namespace robustness {

struct TgaLayout {
    std::string name;  // also a file name: letters, digits and dashes
    test::Bytes file;
    HRESULT loadResult;  // what a Load without faults answers
};

// Every file here is small (at most a few hundred bytes of image data), so a
// sweep over each stream call and each allocation stays quick.
std::vector<TgaLayout> RepresentativeLayouts();

// A file whose run-length data is longer than the reader's 64 KiB buffer,
// so that packets straddle a refill: 300 x 100 pixels of noise, in raw
// packets, with a footer and an extension area. Too large for a fuzz seed.
TgaLayout LayoutAcrossBufferFulls();

// Test names show the layout's name, not its bytes.
inline void PrintTo(const TgaLayout& layout, std::ostream* out) { *out << layout.name; }

// The image every decoding layout describes: kWidth x kHeight pixels.
inline constexpr int kWidth = 5;
inline constexpr int kHeight = 3;

}  // namespace robustness
