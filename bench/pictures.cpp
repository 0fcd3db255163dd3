// Photo-like and flat pictures from a small deterministic generator.
#include "pictures.h"

#include <algorithm>
#include <utility>

namespace bench {
namespace {

// splitmix64: fast, and the same sequence on every machine.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

private:
    std::uint64_t state_;
};

std::uint8_t Clamp(std::int32_t value) {
    return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

// Noise of -3 to +3, drawn four channels at a time from one random word.
std::int32_t Noise(std::uint64_t word, int channel) {
    return static_cast<std::int32_t>((word >> (8 * channel)) % 7) - 3;
}

// The smooth part of channel `channel` at (x, y): a different slope each.
std::int32_t Gradient(std::int32_t x, std::int32_t y, std::int32_t size, int channel) {
    const std::int64_t sx = std::int64_t{x} * 255 / size;
    const std::int64_t sy = std::int64_t{y} * 255 / size;
    switch (channel) {
    case 0: return static_cast<std::int32_t>((sx * 3 + sy) / 4);
    case 1: return static_cast<std::int32_t>((sx + sy * 3) / 4);
    case 2: return static_cast<std::int32_t>(255 - (sx + sy) / 2);
    default: return static_cast<std::int32_t>(255 - sx / 4);  // alpha: no noise, a gentle slope
    }
}

// One value a rectangle: blocks about a twelfth of the width wide and a
// fortieth of the height tall, so a row of 4096 pixels has a dozen runs.
std::uint8_t BlockValue(std::int32_t x, std::int32_t y, std::int32_t size, int channel) {
    const auto bx = static_cast<std::uint64_t>(x / std::max(1, size / 12 + 7));
    const auto by = static_cast<std::uint64_t>(y / std::max(1, size / 40 + 3));
    Random random((bx * 131 + by) * 8 + static_cast<std::uint64_t>(channel) + 1);
    return static_cast<std::uint8_t>(random.Next());
}

}  // namespace

Picture MakePicture(Content content, std::int32_t size, std::int32_t bytesPerPixel) {
    Picture picture;
    picture.width = size;
    picture.height = size;
    picture.bytesPerPixel = bytesPerPixel;
    picture.pixels.resize(picture.RowBytes() * static_cast<std::size_t>(size));
    Random random(0x7A6B'0000u + static_cast<std::uint64_t>(bytesPerPixel));
    std::uint8_t* out = picture.pixels.data();
    for (std::int32_t y = 0; y < size; ++y) {
        for (std::int32_t x = 0; x < size; ++x) {
            const std::uint64_t word = random.Next();
            for (int c = 0; c < bytesPerPixel; ++c) {
                // A grey picture takes the first channel's shape.
                if (content == Content::Flat) {
                    *out++ = BlockValue(x, y, size, c);
                } else {
                    const int noise = c == 3 ? 0 : Noise(word, c);
                    *out++ = Clamp(Gradient(x, y, size, c) + noise);
                }
            }
        }
    }
    return picture;
}

Picture MakeColorMappedPicture(Content content, std::int32_t size) {
    Picture picture = MakePicture(content, size, 1);
    picture.palette.resize(256 * 3);
    for (std::size_t i = 0; i < 256; ++i) {
        // A ramp through blue, green and red, so every index is a distinct colour.
        picture.palette[i * 3 + 0] = static_cast<std::uint8_t>(i);
        picture.palette[i * 3 + 1] = static_cast<std::uint8_t>((i * 7) & 0xFF);
        picture.palette[i * 3 + 2] = static_cast<std::uint8_t>(255 - i);
    }
    return picture;
}

std::vector<std::uint8_t> ShownPixels(const Picture& picture, bool redFirst) {
    std::vector<std::uint8_t> shown;
    std::int32_t channels = picture.bytesPerPixel;
    if (picture.IsColorMapped()) {
        channels = 3;
        shown.reserve(picture.pixels.size() * 3);
        for (const std::uint8_t index : picture.pixels) {
            const std::uint8_t* entry = &picture.palette[std::size_t{index} * 3];
            shown.insert(shown.end(), entry, entry + 3);
        }
    } else {
        shown = picture.pixels;
    }
    if (redFirst && channels >= 3) {
        const auto step = static_cast<std::size_t>(channels);
        for (std::size_t i = 0; i + 2 < shown.size(); i += step) std::swap(shown[i], shown[i + 2]);
    }
    return shown;
}

}  // namespace bench
