// TgaBuilder: composes a TGA file from field values, in file order.
//
//   std::vector<std::uint8_t> file = test::TgaBuilder()
//       .ImageType(10).Size(2, 2).PixelDepth(24)
//       .RunPacket(4, {0x10, 0x20, 0x30})   // image data, packet by packet
//       .WithFooter()
//       .Build();
//
// Every header field can be set. Without an explicit IdLength the header
// carries the length of the ID field given; ColorMap sets the entry size, the
// length and the entry bytes at once (and colorMapType 1), and each field may
// be overridden afterwards for inconsistent files.
//
// Image data is appended in the order given: Pixels (raw bytes),
// RunPacket/RawPacket (packets by hand), RleRows (rows encoded packet by
// packet, no packet crossing a row), Data (anything).
//
// After the image data: the extension area (WithExtension), any trailing
// bytes (Trailer), then the footer (WithFooter), whose extension offset
// points to the extension area unless ExtensionOffset sets it. Signature sets
// the footer's 18 signature bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

namespace test {

using Bytes = std::vector<std::uint8_t>;

// The parts one after another.
inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// `times` copies of `pixel`, one after another.
inline Bytes Repeat(const Bytes& pixel, int times) {
    Bytes all;
    for (int i = 0; i < times; ++i) all.insert(all.end(), pixel.begin(), pixel.end());
    return all;
}

// Run-length packets of `pixels` (rows of `width` pixels, `bytesPerPixel`
// each): runs of two or more equal pixels become run packets, the rest raw
// packets; packets hold at most 128 pixels and never cross a row.
Bytes EncodeRleRows(const Bytes& pixels, int bytesPerPixel, int width);

class TgaBuilder {
public:
    static constexpr std::size_t kExtensionSize = 495;

    // Header fields.
    TgaBuilder& IdLength(std::uint8_t value);
    TgaBuilder& ColorMapType(std::uint8_t value);
    TgaBuilder& ImageType(std::uint8_t value);
    TgaBuilder& ColorMapFirst(std::uint16_t value);
    TgaBuilder& ColorMapLength(std::uint16_t value);
    TgaBuilder& ColorMapEntrySize(std::uint8_t value);
    TgaBuilder& XOrigin(std::uint16_t value);
    TgaBuilder& YOrigin(std::uint16_t value);
    TgaBuilder& Width(std::uint16_t value);
    TgaBuilder& Height(std::uint16_t value);
    TgaBuilder& Size(std::uint16_t width, std::uint16_t height);
    TgaBuilder& PixelDepth(std::uint8_t value);
    TgaBuilder& Descriptor(std::uint8_t value);

    // The image ID field.
    TgaBuilder& Id(Bytes bytes);
    // The colour map: `entryBytes` holds `length` entries of `entrySize` bits.
    TgaBuilder& ColorMap(std::uint8_t entrySize, std::uint16_t length, Bytes entryBytes);

    // Image data.
    TgaBuilder& Pixels(const Bytes& bytes);
    TgaBuilder& Data(const Bytes& bytes);
    TgaBuilder& RunPacket(int count, const Bytes& pixel);
    TgaBuilder& RawPacket(int bytesPerPixel, const Bytes& values);
    TgaBuilder& RleRows(const Bytes& pixels, int bytesPerPixel, int width);

    // After the image data.
    TgaBuilder& WithExtension(Bytes area = DefaultExtension());
    TgaBuilder& Trailer(const Bytes& bytes);
    TgaBuilder& WithFooter();
    TgaBuilder& ExtensionOffset(std::uint32_t offset);
    TgaBuilder& DeveloperOffset(std::uint32_t offset);
    TgaBuilder& Signature(const Bytes& eighteenBytes);

    // A 495-byte extension area whose size field says 495.
    static Bytes DefaultExtension();

    Bytes Header() const;  // the 18 header bytes alone
    Bytes Build() const;
    // Where the image data begins in Build()'s bytes.
    std::size_t ImageDataOffset() const;

private:
    std::optional<std::uint8_t> idLength_;
    std::uint8_t colorMapType_ = 0;
    std::uint8_t imageType_ = 0;
    std::uint16_t colorMapFirst_ = 0;
    std::uint16_t colorMapLength_ = 0;
    std::uint8_t colorMapEntrySize_ = 0;
    std::uint16_t xOrigin_ = 0;
    std::uint16_t yOrigin_ = 0;
    std::uint16_t width_ = 0;
    std::uint16_t height_ = 0;
    std::uint8_t pixelDepth_ = 0;
    std::uint8_t descriptor_ = 0;

    Bytes id_;
    Bytes colorMap_;
    Bytes data_;
    std::optional<Bytes> extension_;
    Bytes trailer_;
    bool footer_ = false;
    std::optional<std::uint32_t> extensionOffset_;
    std::uint32_t developerOffset_ = 0;
    Bytes signature_;
};

}  // namespace test
