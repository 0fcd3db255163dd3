/*
 * Copies a loaded image out row by row, so that two loads can be compared by value once their
 * images are gone, and prints a short digest of such a copy when a comparison fails.
 */
#include "picture.h"

#include <cstddef>
#include <iomanip>

namespace robustness {

Picture Capture(HRESULT result, zk_Image* image) {
    Picture picture;
    picture.result = result;
    if (ZK_FAILED(result) || image == nullptr || image->pixels == nullptr) return picture;
    picture.format = image->format;
    picture.width = image->width;
    picture.height = image->height;
    const auto rowBytes = static_cast<std::size_t>(image->width) *
                          static_cast<std::size_t>(BytesPerPixel(image->format));
    for (std::int32_t row = 0; row < image->height; ++row) {
        const std::uint8_t* pixels = image->GetRow(row);
        // A row without memory adds nothing, which leaves the copy shorter than height times
        // rowBytes and so unequal to a complete one.
        if (pixels != nullptr)
            picture.pixels.insert(picture.pixels.end(), pixels, pixels + rowBytes);
    }
    if (image->format == Indexed8 && image->palette != nullptr)
        picture.palette.assign(image->palette, image->palette + 4 * kPaletteEntries);
    return picture;
}

void PrintTo(const Picture& picture, std::ostream* out) {
    *out << "result 0x" << std::hex << static_cast<std::uint32_t>(picture.result) << std::dec
         << ", format " << picture.format << ", " << picture.width << " x " << picture.height
         << ", " << picture.pixels.size() << " pixel bytes";
    // Depends on byte order and wraps at 32 bits: bytes 1, 2 give 33, but 2, 1 give 63.
    std::uint32_t sum = 0;
    for (std::uint8_t b : picture.pixels) sum = sum * 31 + b;
    *out << " (hash " << std::hex << sum << std::dec << ")";
}

}  // namespace robustness
