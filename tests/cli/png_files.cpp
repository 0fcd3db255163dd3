#include "png_files.h"

#include <png.h>
#include <zlib.h>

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

namespace {

void AppendBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void AppendChunk(std::vector<std::uint8_t>& out, const char* type,
                 const std::vector<std::uint8_t>& data) {
    AppendBigEndian32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    AppendBigEndian32(out, static_cast<std::uint32_t>(crc32(
                               0, out.data() + typeAt, static_cast<uInt>(out.size() - typeAt))));
}

}  // namespace

std::vector<std::uint8_t> PngClaimingSize(std::uint32_t width, std::uint32_t height, int colorType,
                                          bool headerOnly) {
    std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    AppendBigEndian32(header, width);
    AppendBigEndian32(header, height);
    header.insert(header.end(), {8, static_cast<std::uint8_t>(colorType), 0, 0, 0});
    AppendChunk(file, "IHDR", header);
    if (headerOnly) return file;
    std::vector<std::uint8_t> zeros(8, 0);
    std::vector<std::uint8_t> compressed(64);
    uLongf length = compressed.size();
    compress(compressed.data(), &length, zeros.data(), static_cast<uLong>(zeros.size()));
    compressed.resize(length);
    AppendChunk(file, "IDAT", compressed);
    AppendChunk(file, "IEND", {});
    return file;
}

}  // namespace zkimg_test
