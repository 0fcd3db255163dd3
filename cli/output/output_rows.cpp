/*
 * Checks that a host image can be written, then turns its rows, one at a time, into the byte order
 * the writers need. CheckWritable comes first, since ConvertRowForOutput tests neither size,
 * pixels nor palette and leaves `out` untouched for an unknown format. LayoutFor's channel counts
 * size `out`, so its cases must agree with the conversion switch.
 */
#include "output/output_rows.h"

#include <cstring>
#include <string>
#include <utility>

namespace zkimg {

std::optional<OutputLayout> LayoutFor(std::int32_t format) {
    switch (format) {
    case Gray8: return OutputLayout{1};
    // Indices are expanded to colours, so a row of 10 pixels grows from 10 bytes to 30.
    case Indexed8:
    case Bgr24: return OutputLayout{3};
    case Bgra32: return OutputLayout{4};
    default: return std::nullopt;
    }
}

bool CheckWritable(const zk_Image& image, Failure& failure) {
    std::string reason;
    // The first test that fails gives the only reason reported.
    if (!LayoutFor(image.format)) {
        reason = "the image has the unknown format " + std::to_string(image.format);
    } else if (image.width <= 0 || image.height <= 0) {
        reason = "the image has no pixels (" + std::to_string(image.width) + "x" +
                 std::to_string(image.height) + ")";
    } else if (image.pixels == nullptr) {
        reason = "the image has no pixel storage";
    } else if (image.format == Indexed8 && image.palette == nullptr) {
        reason = "the image has no palette";
    } else {
        return true;
    }
    failure = {"cannot write", E_FAIL, {std::move(reason)}};
    return false;
}

void ConvertRowForOutput(zk_Image& image, std::int32_t row, std::uint8_t* out) {
    const std::uint8_t* in = image.GetRow(row);
    const auto width = static_cast<std::size_t>(image.width);
    switch (image.format) {
    case Gray8: std::memcpy(out, in, width); break;
    case Indexed8:
        // Palette entries are 4 bytes: red, green and blue in bytes 1 to 3.
        for (std::size_t x = 0; x < width; ++x) {
            // Index 5 starts at byte 20, so its colour is bytes 21 to 23.
            const std::uint8_t* entry = image.palette + 4 * static_cast<std::size_t>(in[x]);
            out[3 * x] = entry[1];
            out[3 * x + 1] = entry[2];
            out[3 * x + 2] = entry[3];
        }
        break;
    case Bgr24:
        for (std::size_t x = 0; x < width; ++x) {
            // Swaps blue and red: pixel 1 takes in[5], in[4], in[3].
            out[3 * x] = in[3 * x + 2];
            out[3 * x + 1] = in[3 * x + 1];
            out[3 * x + 2] = in[3 * x];
        }
        break;
    case Bgra32:
        for (std::size_t x = 0; x < width; ++x) {
            out[4 * x] = in[4 * x + 2];
            out[4 * x + 1] = in[4 * x + 1];
            out[4 * x + 2] = in[4 * x];
            // Alpha keeps its place and value; the colours are not scaled by it.
            out[4 * x + 3] = in[4 * x + 3];
        }
        break;
    default: break;
    }
}

}  // namespace zkimg
