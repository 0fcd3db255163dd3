// The rows of a host image in the channel order of PNG and PAM files, which
// both writers share: grey, or red, green, blue (and alpha).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "zk/image.h"

namespace zkimg {

struct OutputLayout {
    std::int32_t channels;  // 1 grey, 3 RGB, 4 RGBA
};
// Gray8 grey, Indexed8 and Bgr24 RGB, Bgra32 RGBA; nullopt for any other format.
std::optional<OutputLayout> LayoutFor(std::int32_t format);
// Why `image` cannot be written ("" when it can): no pixels, a size of 0 or
// less, a format without a layout, an Indexed8 image without a palette.
std::string CheckWritable(const zk_Image& image);
// Copies `row` of a writable image into `out`, which holds
// width x channels bytes, in its output layout.
void ConvertRowForOutput(zk_Image& image, std::int32_t row, std::uint8_t* out);

}  // namespace zkimg
