// PNG files written and read with libpng directly, without the CLI's code,
// so the tests hold png_io against libpng itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace zkimg_test {

struct RawPng {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int colorType = 0;  // PNG_COLOR_TYPE_*
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<std::vector<std::uint8_t>> rows;  // packed as the file stores them
    std::vector<std::uint8_t> palette;            // R,G,B triples
    std::vector<std::uint8_t> transparency;       // tRNS: alphas, or a 16-bit colour's bytes
};

void WriteRawPng(const std::filesystem::path& path, const RawPng& png);
// The file as stored (no transformations); nullopt when libpng refuses it.
std::optional<RawPng> ReadRawPng(const std::filesystem::path& path);

// A well-formed 8-bit PNG that only claims its size: IHDR, one IDAT of a few
// zero bytes, IEND; or the signature and IHDR alone, when `headerOnly`.
std::vector<std::uint8_t> PngClaimingSize(std::uint32_t width, std::uint32_t height, int colorType,
                                          bool headerOnly = false);

}  // namespace zkimg_test
