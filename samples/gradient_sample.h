// The picture of samples/gradient_rle24.tga, 64 x 48 pixels, row 0 at the
// top: a colour ramp, four flat blocks and grey bands, so that the file has
// raw packets, long runs and runs that fill whole rows.
#pragma once

#include <cstdint>

namespace sample {

inline constexpr int kGradientWidth = 64;
inline constexpr int kGradientHeight = 48;

struct Rgb {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
};

inline Rgb GradientPixel(int x, int y) {
    if (y < 16) {  // a ramp: every pixel differs from its neighbours
        return {static_cast<std::uint8_t>(x * 4), static_cast<std::uint8_t>(y * 16),
                static_cast<std::uint8_t>(255 - x * 4)};
    }
    if (y < 32) {  // four flat blocks
        constexpr Rgb kBlocks[4] = {{200, 30, 30}, {30, 200, 30}, {30, 30, 200}, {240, 240, 240}};
        return kBlocks[x / 16];
    }
    const auto grey = static_cast<std::uint8_t>((y - 32) / 4 * 32);  // bands of four rows
    return {grey, grey, grey};
}

}  // namespace sample
