#include "png_files.h"

#include <png.h>

#include <cstdio>

namespace zkimg_test {

void WriteRawPng(const std::filesystem::path& path, const RawPng& raw) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Made before setjmp: a longjmp must not skip a destructor.
    std::vector<png_color> palette;
    for (std::size_t i = 0; i + 2 < raw.palette.size(); i += 3) {
        palette.push_back({raw.palette[i], raw.palette[i + 1], raw.palette[i + 2]});
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, raw.width, raw.height, raw.bitDepth, raw.colorType,
                 raw.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (!raw.transparency.empty()) {
        if (raw.colorType == PNG_COLOR_TYPE_PALETTE) {
            png_set_tRNS(png, info, raw.transparency.data(),
                         static_cast<int>(raw.transparency.size()), nullptr);
        } else {
            // A 16-bit grey level, or three 16-bit samples, big-endian.
            const auto& t = raw.transparency;
            png_color_16 colour{};
            const auto sample = [&](std::size_t i) {
                return static_cast<png_uint_16>(t[2 * i] << 8 | t[2 * i + 1]);
            };
            if (raw.colorType == PNG_COLOR_TYPE_GRAY) {
                colour.gray = sample(0);
            } else {
                colour.red = sample(0);
                colour.green = sample(1);
                colour.blue = sample(2);
            }
            png_set_tRNS(png, info, nullptr, 0, &colour);
        }
    }
    png_write_info(png, info);
    const int passes = raw.interlaced ? png_set_interlace_handling(png) : 1;
    for (int pass = 0; pass < passes; ++pass) {
        for (const auto& row : raw.rows) png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

std::optional<RawPng> ReadRawPng(const std::filesystem::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return std::nullopt;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    RawPng raw;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return std::nullopt;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    raw.width = png_get_image_width(png, info);
    raw.height = png_get_image_height(png, info);
    raw.colorType = png_get_color_type(png, info);
    raw.bitDepth = png_get_bit_depth(png, info);
    raw.interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    const png_size_t rowBytes = png_get_rowbytes(png, info);
    raw.rows.assign(raw.height, std::vector<std::uint8_t>(rowBytes));
    for (auto& row : raw.rows) png_read_row(png, row.data(), nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return raw;
}

}  // namespace zkimg_test
