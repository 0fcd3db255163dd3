// The benchmarks' TGA writer: the tests' TgaBuilder, given the picture's
// rows bottom row first.
#include "tga_file_writer.h"

#include <cstddef>

#include "support/tga_builder.h"

namespace bench {
namespace {

// The colour map is tested first, since a colour-mapped picture of one byte per pixel would
// otherwise pass for grey. Each run-length type is its uncompressed type plus 8, so true colour
// goes from 2 to 10.
std::uint8_t ImageType(const Picture& picture, Compression compression) {
    const bool rle = compression == Compression::RunLength;
    if (picture.IsColorMapped()) return rle ? 9 : 1;
    if (picture.bytesPerPixel == 1) return rle ? 11 : 3;
    return rle ? 10 : 2;
}

}  // namespace

std::vector<std::uint8_t> WriteTgaFile(const Picture& picture, Compression compression) {
    const std::size_t rowBytes = picture.RowBytes();
    std::vector<std::uint8_t> bottomUp;
    bottomUp.reserve(picture.pixels.size());
    // With 3 rows of 12 bytes, the copies start at offsets 24, 12 and 0. The counter is signed so
    // that it can reach -1 and end the loop.
    for (std::int32_t y = picture.height - 1; y >= 0; --y) {
        const auto row = picture.pixels.begin() +
                         static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * rowBytes);
        bottomUp.insert(bottomUp.end(), row, row + static_cast<std::ptrdiff_t>(rowBytes));
    }

    test::TgaBuilder builder;
    // The descriptor must agree with the row order above: bit 5 stays clear for bottom row first,
    // and the low four bits hold the 8 attribute bits of a 32-bit pixel.
    builder.ImageType(ImageType(picture, compression))
        .Size(static_cast<std::uint16_t>(picture.width), static_cast<std::uint16_t>(picture.height))
        .PixelDepth(static_cast<std::uint8_t>(picture.bytesPerPixel * 8))
        .Descriptor(picture.bytesPerPixel == 4 ? 8 : 0);  // bottom row first
    if (picture.IsColorMapped()) builder.ColorMap(24, 256, picture.palette);
    if (compression == Compression::None) {
        builder.Pixels(bottomUp);
    } else {
        builder.RleRows(bottomUp, picture.bytesPerPixel, picture.width);
    }
    // No extension area, no developer directory.
    return builder.WithFooter().Build();
}

}  // namespace bench
