// zk::Image::GetRowAs: one row copied out in another pixel format.
#include <cstdint>
#include <cstring>

#include "zkcore/image.h"

namespace zk {
namespace {

struct Bgra {
    std::uint8_t blue, green, red, alpha;
};

// 0.299 R + 0.587 G + 0.114 B, rounded; 255 stays 255.
std::uint8_t Luminance(const Bgra& pixel) {
    const unsigned weighted = 299u * pixel.red + 587u * pixel.green + 114u * pixel.blue;
    return static_cast<std::uint8_t>((weighted + 500u) / 1000u);
}

// The colour of pixel `x` of a row in `kFormat`, read with the image's palette.
template <std::int32_t kFormat>
Bgra ReadPixel(const std::uint8_t* row, const std::uint8_t* palette, std::size_t x) {
    if constexpr (kFormat == Gray8) {
        return {row[x], row[x], row[x], 255};
    } else if constexpr (kFormat == Indexed8) {
        // Palette entries hold red, green and blue in bytes 1 to 3.
        const std::uint8_t* entry = palette + 4 * static_cast<std::size_t>(row[x]);
        return {entry[3], entry[2], entry[1], 255};
    } else if constexpr (kFormat == Bgr24) {
        const std::uint8_t* p = row + 3 * x;
        return {p[0], p[1], p[2], 255};
    } else {
        const std::uint8_t* p = row + 4 * x;
        return {p[0], p[1], p[2], p[3]};
    }
}

template <std::int32_t kFormat>
void WritePixel(std::uint8_t* out, std::size_t x, const Bgra& pixel) {
    if constexpr (kFormat == Gray8) {
        out[x] = Luminance(pixel);
    } else if constexpr (kFormat == Bgr24) {
        std::uint8_t* p = out + 3 * x;
        p[0] = pixel.blue;
        p[1] = pixel.green;
        p[2] = pixel.red;
    } else {
        std::uint8_t* p = out + 4 * x;
        p[0] = pixel.blue;
        p[1] = pixel.green;
        p[2] = pixel.red;
        p[3] = pixel.alpha;
    }
}

// One loop for each pair of formats, chosen once per row rather than once per pixel.
template <std::int32_t kSource, std::int32_t kTarget>
void ConvertPixels(const std::uint8_t* row, const std::uint8_t* palette, std::uint8_t* out,
                   std::size_t pixelCount) {
    for (std::size_t x = 0; x < pixelCount; ++x) {
        WritePixel<kTarget>(out, x, ReadPixel<kSource>(row, palette, x));
    }
}

template <std::int32_t kSource>
void ConvertPixelsTo(std::int32_t target, const std::uint8_t* row, const std::uint8_t* palette,
                     std::uint8_t* out, std::size_t pixelCount) {
    switch (target) {
    case Gray8: ConvertPixels<kSource, Gray8>(row, palette, out, pixelCount); break;
    case Bgr24: ConvertPixels<kSource, Bgr24>(row, palette, out, pixelCount); break;
    default: ConvertPixels<kSource, Bgra32>(row, palette, out, pixelCount); break;
    }
}

}  // namespace

HRESULT Image::GetRowAs(std::int32_t row, std::int32_t targetFormat, void* buffer,
                        std::uint32_t count) {
    const std::uint8_t* source = GetRow(row);
    const std::int32_t targetBytesPerPixel = BytesPerPixel(targetFormat);
    if (source == nullptr || targetBytesPerPixel == 0 || buffer == nullptr) return E_INVALIDARG;
    // A palette index cannot be made from a colour without choosing a palette.
    if (targetFormat == Indexed8 && format != Indexed8) return E_NOTIMPL;
    const std::uint64_t needed =
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(targetBytesPerPixel);
    if (count < needed) return E_INVALIDARG;

    auto* out = static_cast<std::uint8_t*>(buffer);
    if (targetFormat == format) {
        std::memcpy(out, source, static_cast<std::size_t>(needed));
        return S_OK;
    }
    const auto pixelCount = static_cast<std::size_t>(width);
    switch (format) {
    case Gray8: ConvertPixelsTo<Gray8>(targetFormat, source, palette, out, pixelCount); break;
    case Indexed8: ConvertPixelsTo<Indexed8>(targetFormat, source, palette, out, pixelCount); break;
    case Bgr24: ConvertPixelsTo<Bgr24>(targetFormat, source, palette, out, pixelCount); break;
    default: ConvertPixelsTo<Bgra32>(targetFormat, source, palette, out, pixelCount); break;
    }
    return S_OK;
}

}  // namespace zk
