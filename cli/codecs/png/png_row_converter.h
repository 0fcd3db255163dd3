// A PNG image's layout as its header and the chunks before the image data
// tell it (depth, colour type, palette, transparency, Adam7's passes), and
// the conversion of its rows, once unfiltered, to the host formats: the
// pixels libpng's transformations give. Inline, as the rows are converted
// pixel by pixel.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "zk/image.h"

namespace zkimg::png {

inline constexpr int kGrey = 0, kRgb = 2, kPalette = 3, kGreyAlpha = 4, kRgba = 6;

struct Header {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bitDepth = 0;
    int colorType = 0;
    bool interlaced = false;
    int Channels() const {
        switch (colorType) {
        case kRgb: return 3;
        case kGreyAlpha: return 2;
        case kRgba: return 4;
        default: return 1;
        }
    }
    std::uint64_t RowBytes(std::uint64_t pixels) const {
        return (pixels * static_cast<std::uint64_t>(Channels() * bitDepth) + 7) / 8;
    }
    std::size_t PixelBytes() const {
        return static_cast<std::size_t>(std::max(1, Channels() * bitDepth / 8));
    }
};

// The chunks before the image data that change its pixels.
struct Colours {
    std::array<std::uint8_t, std::size_t{256} * 3> palette{};
    int paletteEntries = 0;                 // 0: no PLTE
    std::array<std::uint8_t, 256> alpha{};  // of palette entries; 255 past tRNS
    bool transparency = false;
    std::array<std::uint16_t, 3> key{};  // grey or R,G,B that tRNS makes transparent
};

// The format the libpng reader gives the image.
inline std::int32_t HostFormat(const Header& header, bool transparency) {
    switch (header.colorType) {
    case kGrey: return transparency ? Bgra32 : Gray8;
    case kGreyAlpha:
    case kRgba: return Bgra32;
    default: return transparency ? Bgra32 : Bgr24;
    }
}

// libpng's scaling of a 16-bit sample to 8 bits.
inline std::uint8_t Scale16(std::uint8_t high, std::uint8_t low) {
    const int value = high;
    return static_cast<std::uint8_t>(value + ((((int)low - value + 128) * 65535) >> 24));
}

// Converts one row of `count` pixels from the file's samples to the host
// format, pixel i at `out + i * step`. False for a palette index past the
// palette, which libpng is left to judge.
class RowConverter {
public:
    RowConverter(const Header& header, const Colours& colours)
        : header_(header), colours_(colours), format_(HostFormat(header, colours.transparency)) {}

    std::int32_t Format() const { return format_; }

    bool Convert(const std::uint8_t* in, std::size_t count, std::uint8_t* out,
                 std::size_t step) const {
        const int depth = header_.bitDepth;
        switch (header_.colorType) {
        case kRgb:
            if (depth == 8 && !colours_.transparency) {
                for (std::size_t i = 0; i < count; ++i, in += 3, out += step) {
                    out[0] = in[2];
                    out[1] = in[1];
                    out[2] = in[0];
                }
                return true;
            }
            break;
        case kRgba:
            if (depth == 8) {
                for (std::size_t i = 0; i < count; ++i, in += 4, out += step) {
                    out[0] = in[2];
                    out[1] = in[1];
                    out[2] = in[0];
                    out[3] = in[3];
                }
                return true;
            }
            break;
        case kGrey:
            if (depth == 8 && !colours_.transparency) {
                if (step == 1) {
                    std::memcpy(out, in, count);
                } else {
                    for (std::size_t i = 0; i < count; ++i, out += step) out[0] = in[i];
                }
                return true;
            }
            break;
        default: break;
        }
        return ConvertAnyKind(in, count, out, step);
    }

private:
    // Sample `index` of the row, at the file's depth.
    std::uint32_t Sample(const std::uint8_t* in, std::size_t index) const {
        const int depth = header_.bitDepth;
        if (depth == 8) return in[index];
        if (depth == 16) return (std::uint32_t{in[2 * index]} << 8) | in[2 * index + 1];
        const std::size_t bit = index * static_cast<std::size_t>(depth);
        const int shift = 8 - depth - static_cast<int>(bit & 7);
        return (std::uint32_t{in[bit >> 3]} >> shift) & ((1u << depth) - 1);
    }

    // The 8-bit value of a grey, colour or alpha sample.
    std::uint8_t Eight(const std::uint8_t* in, std::size_t index) const {
        switch (header_.bitDepth) {
        case 16: return Scale16(in[2 * index], in[2 * index + 1]);
        case 8: return in[index];
        default: {
            const std::uint32_t most = (1u << header_.bitDepth) - 1;
            return static_cast<std::uint8_t>(Sample(in, index) * (255 / most));
        }
        }
    }

    bool ConvertAnyKind(const std::uint8_t* in, std::size_t count, std::uint8_t* out,
                        std::size_t step) const {
        const bool alphaOut = format_ == Bgra32;
        for (std::size_t i = 0; i < count; ++i, out += step) {
            std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
            switch (header_.colorType) {
            case kPalette: {
                const std::uint32_t index = Sample(in, i);
                if (index >= static_cast<std::uint32_t>(colours_.paletteEntries)) return false;
                const std::size_t entry = std::size_t{3} * index;
                red = colours_.palette[entry];
                green = colours_.palette[entry + 1];
                blue = colours_.palette[entry + 2];
                alpha = colours_.alpha[index];
                break;
            }
            case kGrey:
                red = green = blue = Eight(in, i);
                if (colours_.transparency && Sample(in, i) == colours_.key[0]) alpha = 0;
                break;
            case kGreyAlpha:
                red = green = blue = Eight(in, 2 * i);
                alpha = Eight(in, 2 * i + 1);
                break;
            case kRgb:
                red = Eight(in, 3 * i);
                green = Eight(in, 3 * i + 1);
                blue = Eight(in, 3 * i + 2);
                if (colours_.transparency && Sample(in, 3 * i) == colours_.key[0] &&
                    Sample(in, 3 * i + 1) == colours_.key[1] &&
                    Sample(in, 3 * i + 2) == colours_.key[2]) {
                    alpha = 0;
                }
                break;
            default:  // RGBA
                red = Eight(in, 4 * i);
                green = Eight(in, 4 * i + 1);
                blue = Eight(in, 4 * i + 2);
                alpha = Eight(in, 4 * i + 3);
                break;
            }
            if (format_ == Gray8) {
                out[0] = red;
                continue;
            }
            out[0] = blue;
            out[1] = green;
            out[2] = red;
            if (alphaOut) out[3] = alpha;
        }
        return true;
    }

    const Header& header_;
    const Colours& colours_;
    std::int32_t format_;
};

// One pass of the image data: where its pixels go in the image.
struct Pass {
    std::uint32_t x0 = 0, y0 = 0, dx = 1, dy = 1;
    std::uint64_t width = 0, height = 0;
};

inline std::vector<Pass> PassesOf(const Header& header) {
    if (!header.interlaced) return {{0, 0, 1, 1, header.width, header.height}};
    static constexpr std::uint32_t kX0[] = {0, 4, 0, 2, 0, 1, 0};
    static constexpr std::uint32_t kY0[] = {0, 0, 4, 0, 2, 0, 1};
    static constexpr std::uint32_t kDx[] = {8, 8, 4, 4, 2, 2, 1};
    static constexpr std::uint32_t kDy[] = {8, 8, 8, 4, 4, 2, 2};
    std::vector<Pass> passes;
    for (int p = 0; p < 7; ++p) {
        Pass pass{kX0[p], kY0[p], kDx[p], kDy[p], 0, 0};
        if (header.width > pass.x0) pass.width = (header.width - pass.x0 + pass.dx - 1) / pass.dx;
        if (header.height > pass.y0)
            pass.height = (header.height - pass.y0 + pass.dy - 1) / pass.dy;
        if (pass.width != 0 && pass.height != 0) passes.push_back(pass);
    }
    return passes;
}

}  // namespace zkimg::png
