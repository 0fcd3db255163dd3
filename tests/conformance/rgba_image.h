// Pictures in the one form the conformance tests compare: 8-bit RGBA, top row
// first. A grey picture becomes R = G = B, and a picture without alpha is opaque.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zk::conformance {

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4 bytes: R, G, B, A

    const std::uint8_t* At(int x, int y) const {
        return pixels.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                static_cast<std::size_t>(x)) *
                                   4;
    }
};

// Reads any PNG (grey, grey+alpha, palette with or without transparency, RGB,
// RGBA; 1 to 16 bits; interlaced or not) into RgbaImage. No gamma or colour
// management is applied: the stored samples are compared as they are.
// On failure returns nothing and says why in `error`.
std::optional<RgbaImage> ReadPngAsRgba(const std::filesystem::path& file, std::string& error);

// Reads width * height * 4 bytes of RGBA, as the Python reference writer stores them.
std::optional<RgbaImage> ReadRawRgba(const std::filesystem::path& file, int width, int height,
                                     std::string& error);

// How an actual picture is held against its reference.
enum class AlphaRule {
    AsReference,  // alpha must equal the reference's
    Transparent,  // every pixel's alpha must be 0, whatever the reference says
    Opaque,       // every pixel's alpha must be 255, whatever the reference says
};

struct PixelRule {
    int colourTolerance = 0;  // largest allowed difference of R, G and B each
    AlphaRule alpha = AlphaRule::AsReference;
};

// Nothing when `actual` matches; otherwise what differed: the sizes, or the
// number of differing pixels and the first one (x, y, expected and actual RGBA).
std::optional<std::string> ComparePixels(const RgbaImage& reference, const RgbaImage& actual,
                                         const PixelRule& rule);

}  // namespace zk::conformance
