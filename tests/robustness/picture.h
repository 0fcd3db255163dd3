// Picture: what a Load left in an image, so that runs can be compared.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "zk/image.h"

namespace robustness {

struct Picture {
    HRESULT result = S_OK;
    std::int32_t format = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> pixels;   // every row, top row first
    std::vector<std::uint8_t> palette;  // the whole palette, Indexed8 only
    bool operator==(const Picture&) const = default;
};

// The result alone for a failed Load (or no image); otherwise the image's
// format, size, rows and palette.
Picture Capture(HRESULT result, zk_Image* image);

void PrintTo(const Picture& picture, std::ostream* out);

}  // namespace robustness
