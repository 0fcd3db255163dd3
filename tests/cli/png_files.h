// PNG files written and read with libpng directly, without the CLI's code,
// so the tests hold png_io against libpng itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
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

// A grey 8-bit PNG of `width` x `height`, pixel (x, y) GreyPixel(x, y), laid
// out as a damaged or hostile file may be: `chunksBeforeData` (type, data)
// between IHDR and IDAT; `zerosAfterRows` more bytes of zeros deflated in
// the image data's stream after the last row; IEND only with `endChunk`;
// the whole cut to its first `cutTo` bytes when that is set.
struct GreyPngParts {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> chunksBeforeData;
    std::uint64_t zerosAfterRows = 0;
    bool endChunk = true;
    std::optional<std::size_t> cutTo;
};
std::uint8_t GreyPixel(std::uint32_t x, std::uint32_t y);
std::vector<std::uint8_t> BuildGreyPng(const GreyPngParts& parts);
// A PNG signature and these chunks (type, data), each with its length and CRC.
std::vector<std::uint8_t> PngOfChunks(
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& chunks);
// An IHDR chunk's data.
std::vector<std::uint8_t> HeaderData(std::uint32_t width, std::uint32_t height, int bitDepth,
                                     int colorType, bool interlaced = false);
// `count` zero bytes, deflated as zlib data (what zTXt, iTXt and iCCP hold).
std::vector<std::uint8_t> DeflatedZeros(std::uint64_t count);

}  // namespace zkimg_test
