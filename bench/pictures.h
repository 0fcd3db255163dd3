// Synthetic pictures for the benchmarks, made at start-up from a fixed seed,
// so every run decodes the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

// What the pixels look like, which decides how they run-length encode.
enum class Content {
    Photo,  // smooth gradients with a little noise: neighbours rarely equal, few runs
    Flat,   // large rectangles of one colour: long runs
};

// A picture, top row first. Pixels are in TGA file order: blue, green, red
// (alpha) for 3 and 4 bytes per pixel; for 1 byte a grey level, or an index
// into `palette` when the picture is colour-mapped.
struct Picture {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bytesPerPixel = 0;  // 1, 3 or 4
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint8_t> palette;  // 256 entries of blue, green, red; colour-mapped only

    bool IsColorMapped() const { return !palette.empty(); }
    std::size_t RowBytes() const {
        return static_cast<std::size_t>(width) * static_cast<std::size_t>(bytesPerPixel);
    }
};

// A true-colour picture (3 or 4 bytes per pixel) or a grey one (1 byte).
Picture MakePicture(Content content, std::int32_t size, std::int32_t bytesPerPixel);
// An 8-bit colour-mapped picture with a 256-entry palette.
Picture MakeColorMappedPicture(Content content, std::int32_t size);

// The picture's pixels as a viewer shows them: colour-mapped pixels looked up
// in the palette (3 bytes each), and, with `redFirst`, red and blue swapped.
std::vector<std::uint8_t> ShownPixels(const Picture& picture, bool redFirst);

}  // namespace bench
