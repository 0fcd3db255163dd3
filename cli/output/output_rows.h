// The rows of a host image in the channel order of PNG and PAM files, which
// both writers share: grey, or red, green, blue (and alpha).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "basics/failure.h"
#include "zk/image.h"

namespace zkimg {

struct OutputLayout {
    std::int32_t channels;  // 1 grey, 3 RGB, 4 RGBA
};
// Gray8 grey, Indexed8 and Bgr24 RGB, Bgra32 RGBA; nullopt for any other format.
std::optional<OutputLayout> LayoutFor(std::int32_t format);
// Whether `image` can be written: false with `failure` saying why ("cannot
// write": no pixels, a size of 0 or less, a format without a layout, an
// Indexed8 image without a palette).
bool CheckWritable(const zk_Image& image, Failure& failure);
// Copies `row` of a writable image into `out`, which holds
// width x channels bytes, in its output layout.
void ConvertRowForOutput(zk_Image& image, std::int32_t row, std::uint8_t* out);

}  // namespace zkimg
