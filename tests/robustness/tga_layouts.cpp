// The representative files: a 5 x 3 picture with runs and single pixels in
// every row, stored in each layout.
#include "tga_layouts.h"

#include <cstdint>
#include <utility>

namespace robustness {
namespace {

using test::Bytes;
using test::TgaBuilder;

// Which of ten distinct values each pixel holds, in file order (first row
// first): a run of three, a run of four, and single pixels.
constexpr int kPicture[kWidth * kHeight] = {0, 0, 0, 1, 2, 3, 4, 4, 4, 4, 5, 6, 7, 8, 9};
constexpr int kColorMapEntries = 12;

Bytes Value(int index, int bytesPerPixel) {
    Bytes value;
    for (int b = 0; b < bytesPerPixel; ++b)
        value.push_back(static_cast<std::uint8_t>(index * 37 + 11 + b * 71));
    return value;
}

// The picture's pixels in file order; for 8-bit files the values are the
// indices (or grey levels) themselves.
Bytes PicturePixels(int bytesPerPixel) {
    Bytes pixels;
    for (int index : kPicture) {
        const Bytes value = bytesPerPixel == 1 ? Bytes{static_cast<std::uint8_t>(index * 20 + 3)}
                                               : Value(index, bytesPerPixel);
        pixels.insert(pixels.end(), value.begin(), value.end());
    }
    return pixels;
}

Bytes IndexPixels() {
    Bytes pixels;
    for (int index : kPicture) pixels.push_back(static_cast<std::uint8_t>(index));
    return pixels;
}

Bytes ColorMapBytes(int entrySize, int entries) {
    const int entryBytes = (entrySize + 7) / 8;
    Bytes map;
    for (int i = 0; i < entries; ++i) {
        const Bytes entry = Value(i + 40, entryBytes);
        map.insert(map.end(), entry.begin(), entry.end());
    }
    return map;
}

TgaBuilder ColorMapped(std::uint8_t imageType, int entrySize, int entries = kColorMapEntries) {
    TgaBuilder file;
    file.ImageType(imageType)
        .PixelDepth(8)
        .Size(kWidth, kHeight)
        .ColorMap(static_cast<std::uint8_t>(entrySize), static_cast<std::uint16_t>(entries),
                  ColorMapBytes(entrySize, entries));
    return file;
}

TgaBuilder TrueColor(std::uint8_t imageType, std::uint8_t depth) {
    TgaBuilder file;
    file.ImageType(imageType).PixelDepth(depth).Size(kWidth, kHeight);
    return file;
}

TgaBuilder Gray(std::uint8_t imageType) {
    TgaBuilder file;
    file.ImageType(imageType).PixelDepth(8).Size(kWidth, kHeight);
    return file;
}

const Bytes kId = {'l', 'a', 'y', 'o', 'u', 't'};

}  // namespace

std::vector<TgaLayout> RepresentativeLayouts() {
    std::vector<TgaLayout> layouts;
    const auto add = [&](std::string name, const TgaBuilder& file, HRESULT result = S_OK) {
        layouts.push_back({std::move(name), file.Build(), result});
    };

    add("cm8-map24-raw-bottom", ColorMapped(1, 24).Pixels(IndexPixels()));
    add("cm8-map15-raw-top-footer",
        ColorMapped(1, 15).Descriptor(0x20).Pixels(IndexPixels()).WithFooter());
    add("cm8-map16-rle-bottom-id", ColorMapped(9, 16).Id(kId).RleRows(IndexPixels(), 1, kWidth));
    add("cm8-map32-rle-top-footer-extension", ColorMapped(9, 32)
                                                  .Descriptor(0x28)
                                                  .RleRows(IndexPixels(), 1, kWidth)
                                                  .WithExtension()
                                                  .WithFooter());
    // More entries than a palette holds: the surplus is read and dropped.
    add("cm8-map24-300-entries-raw", ColorMapped(1, 24, 300).Pixels(IndexPixels()));

    add("tc24-raw-bottom", TrueColor(2, 24).Pixels(PicturePixels(3)));
    // A true-colour file may carry a colour map; it is skipped.
    add("tc24-rle-top-map-footer-extension", TrueColor(10, 24)
                                                 .Descriptor(0x20)
                                                 .ColorMap(24, 2, ColorMapBytes(24, 2))
                                                 .RleRows(PicturePixels(3), 3, kWidth)
                                                 .WithExtension()
                                                 .WithFooter());
    add("tc32-raw-top-id", TrueColor(2, 32).Descriptor(0x28).Id(kId).Pixels(PicturePixels(4)));
    // Packets that carry on from one row into the next.
    add("tc32-rle-bottom-footer-crossing-rows", TrueColor(10, 32)
                                                    .Descriptor(0x08)
                                                    .RunPacket(7, Value(0, 4))
                                                    .RawPacket(4, PicturePixels(4))  // 8 of 15 used
                                                    .WithFooter());

    add("gray8-raw-bottom-footer-extension",
        Gray(3).Pixels(PicturePixels(1)).WithExtension().WithFooter());
    add("gray8-rle-top-id-map", Gray(11)
                                    .Descriptor(0x20)
                                    .Id(kId)
                                    .ColorMap(16, 3, ColorMapBytes(16, 3))
                                    .RleRows(PicturePixels(1), 1, kWidth));

    // Refused: 16-bit pixels, a colour-mapped file without its map, and
    // run-length data that ends early.
    add("tc16-raw-refused", TrueColor(2, 16).Pixels(Bytes(2 * kWidth * kHeight, 0x42)), E_NOTIMPL);
    add("cm8-no-map-refused", Gray(1).Pixels(IndexPixels()).WithFooter(), ZK_E_FILEREAD);
    const Bytes packets = test::EncodeRleRows(PicturePixels(3), 3, kWidth);
    add("tc24-rle-truncated", TrueColor(10, 24).Data(Bytes(packets.begin(), packets.begin() + 20)),
        ZK_E_FILEREAD);
    return layouts;
}

TgaLayout LayoutAcrossBufferFulls() {
    constexpr int kLargeWidth = 300;
    constexpr int kLargeHeight = 100;
    Bytes pixels;
    std::uint32_t noise = 12345;
    for (int i = 0; i < kLargeWidth * kLargeHeight * 3; ++i) {
        noise = noise * 1103515245u + 12345u;
        pixels.push_back(static_cast<std::uint8_t>(noise >> 16));
    }
    const TgaBuilder file = TgaBuilder()
                                .ImageType(10)
                                .PixelDepth(24)
                                .Size(kLargeWidth, kLargeHeight)
                                .RleRows(pixels, 3, kLargeWidth)
                                .WithExtension()
                                .WithFooter();
    return {"tc24-rle-noise-across-buffer-fulls", file.Build(), S_OK};
}

}  // namespace robustness
