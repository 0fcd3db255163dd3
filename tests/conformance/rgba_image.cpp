/*
 * Loads raw RGBA pictures and compares two pictures pixel by pixel. ReadRawRgba accepts a file
 * only if its length fits the given size exactly, because the raw form has no header to check
 * against. ComparePixels visits every pixel even after a mismatch, so its report can give the
 * total as well as the first position.
 */
#include "rgba_image.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace zk::conformance {
namespace {

// int{} is needed because a stream would print std::uint8_t as a character.
std::string DescribePixel(const std::uint8_t* rgba) {
    std::ostringstream text;
    text << "RGBA(" << int{rgba[0]} << ", " << int{rgba[1]} << ", " << int{rgba[2]} << ", "
         << int{rgba[3]} << ")";
    return text.str();
}

int Difference(std::uint8_t a, std::uint8_t b) { return a > b ? a - b : b - a; }

}  // namespace

std::optional<RgbaImage> ReadRawRgba(const std::filesystem::path& file, int width, int height,
                                     std::string& error) {
    if (width <= 0 || height <= 0) {
        error = "bad size for " + file.string();
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "cannot open " + file.string();
        return std::nullopt;
    }
    RgbaImage image;
    image.width = width;
    image.height = height;
    // Widened before multiplying: 40000 x 40000 x 4 is 6.4 billion, too much for a 32-bit int.
    image.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    in.read(reinterpret_cast<char*>(image.pixels.data()),
            static_cast<std::streamsize>(image.pixels.size()));
    // A short file fails the count and a long one fails the peek: for 2 x 2 pixels, 15 bytes are
    // too few and a 17th is one too many.
    if (in.gcount() != static_cast<std::streamsize>(image.pixels.size()) ||
        in.peek() != std::char_traits<char>::eof()) {
        error = file.string() + " does not hold exactly " + std::to_string(width) + " x " +
                std::to_string(height) + " RGBA pixels";
        return std::nullopt;
    }
    return image;
}

std::optional<std::string> ComparePixels(const RgbaImage& reference, const RgbaImage& actual,
                                         const PixelRule& rule) {
    if (reference.width != actual.width || reference.height != actual.height) {
        return "size differs: expected " + std::to_string(reference.width) + " x " +
               std::to_string(reference.height) + ", got " + std::to_string(actual.width) + " x " +
               std::to_string(actual.height);
    }
    std::size_t differing = 0;
    std::string first;
    for (int y = 0; y < reference.height; ++y) {
        for (int x = 0; x < reference.width; ++x) {
            std::uint8_t expected[4];
            // Works on a copy, so the alpha rule changes neither the reference nor goes unseen in
            // the message, which shows the value demanded.
            std::copy_n(reference.At(x, y), 4, expected);
            if (rule.alpha == AlphaRule::Transparent) expected[3] = 0;
            if (rule.alpha == AlphaRule::Opaque) expected[3] = 255;
            const std::uint8_t* got = actual.At(x, y);
            // Alpha has to match exactly; the tolerance covers colour only. With a tolerance of 2,
            // red 100 against 102 passes and 103 fails. Colour counts even where alpha is 0.
            bool same = expected[3] == got[3];
            for (int channel = 0; channel < 3; ++channel) {
                if (Difference(expected[channel], got[channel]) > rule.colourTolerance) {
                    same = false;
                }
            }
            if (same) continue;
            // Rows are scanned from the top, so the pixel described is the topmost, then leftmost,
            // mismatch.
            if (differing++ == 0) {
                first = "first at (x " + std::to_string(x) + ", y " + std::to_string(y) +
                        "): expected " + DescribePixel(expected) + ", got " + DescribePixel(got);
            }
        }
    }
    if (differing == 0) return std::nullopt;
    std::string tolerance = rule.colourTolerance
                                ? " (colour tolerance " + std::to_string(rule.colourTolerance) + ")"
                                : "";
    return std::to_string(differing) + " of " +
           std::to_string(static_cast<long long>(reference.width) * reference.height) +
           " pixels differ" + tolerance + "; " + first;
}

}  // namespace zk::conformance
