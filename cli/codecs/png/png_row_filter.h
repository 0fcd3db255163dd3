// PNG row filtering as libpng chooses it by default for 8-bit images: each
// row gets the filter whose bytes, read as signed, sum to the least absolute
// value, ties going to the earlier of None, Sub, Up, Average and Paeth. The
// same choice keeps the output as small as libpng's. As libpng does, an image
// of one row tries only None and Sub, one of one column only None and Up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zkimg {

class PngRowFilter {
public:
    // Rows of `rowBytes` bytes, `pixelBytes` bytes per pixel (1 to 4), of an
    // image of `width` x `height` pixels.
    PngRowFilter(std::size_t rowBytes, std::size_t pixelBytes, std::uint32_t width,
                 std::uint32_t height);

    // Whether the rows are filtered at all: an image of one pixel keeps None,
    // and deflate then gets its default strategy.
    static bool Filters(std::uint32_t width, std::uint32_t height) {
        return width > 1 || height > 1;
    }

    // Writes the filter type and the filtered `row` to `out` (rowBytes + 1
    // bytes); `previous` is the row above, null for the first row.
    void Filter(const std::uint8_t* row, const std::uint8_t* previous, std::uint8_t* out);

private:
    std::size_t rowBytes_;
    std::size_t pixelBytes_;
    bool tryUp_;                       // and Average and Paeth
    bool trySub_;                      // and Average and Paeth
    std::vector<std::uint8_t> zeros_;  // the row above the first
    std::vector<std::uint8_t> trial_;  // the filter being tried
};

}  // namespace zkimg
