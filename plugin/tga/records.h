// The fixed records of a TGA file, held byte for byte in their file layout so
// that one stream call reads or writes each. Multi-byte fields are byte arrays
// read through the little-endian helpers.
#pragma once

#include <cstdint>

#include "tga/byte_order.h"

namespace tga {

// Image types.
constexpr std::uint8_t kColorMapped = 1;
constexpr std::uint8_t kTrueColor = 2;
constexpr std::uint8_t kGray = 3;
constexpr std::uint8_t kColorMappedRle = 9;
constexpr std::uint8_t kTrueColorRle = 10;
constexpr std::uint8_t kGrayRle = 11;

// Bits of imageDescriptor.
constexpr std::uint8_t kAttributeBitsMask = 0x0F;
constexpr std::uint8_t kRightToLeftBit = 0x10;
constexpr std::uint8_t kTopOriginBit = 0x20;
constexpr std::uint8_t kInterleaveMask = 0xC0;

// Run-length packet header byte: bit 7 set for a run packet, the low seven
// bits one less than the pixel count.
constexpr std::uint8_t kRunPacketBit = 0x80;
constexpr int kMaxPacketPixels = 128;

constexpr int kHeaderSize = 18;
constexpr int kFooterSize = 26;
constexpr int kExtensionSize = 495;

// The footer's 18 signature bytes, a zero byte last; readers compare the
// first 16 characters.
inline constexpr char kFooterSignature[18] = "TRUEVISION-XFILE.";
constexpr int kSignatureCompareLength = 16;

struct TgaHeader {
    std::uint8_t idLength;
    std::uint8_t colorMapType;
    std::uint8_t imageType;
    std::uint8_t colorMapFirst[2];
    std::uint8_t colorMapLength[2];
    std::uint8_t colorMapEntrySize;
    std::uint8_t xOrigin[2];
    std::uint8_t yOrigin[2];
    std::uint8_t width[2];
    std::uint8_t height[2];
    std::uint8_t pixelDepth;
    std::uint8_t imageDescriptor;
};
static_assert(sizeof(TgaHeader) == kHeaderSize);

struct TgaFooter {
    std::uint8_t extensionOffset[4];
    std::uint8_t developerOffset[4];
    char signature[18];
};
static_assert(sizeof(TgaFooter) == kFooterSize);

// The TGA 2.0 extension area, read whole and interpreted nowhere.
struct TgaExtension {
    std::uint8_t bytes[kExtensionSize];
};
static_assert(sizeof(TgaExtension) == kExtensionSize);

// Width and height are signed 16-bit: 0xFFFF is -1.
inline std::int32_t Width(const TgaHeader& h) { return ReadS16LE(h.width); }
inline std::int32_t Height(const TgaHeader& h) { return ReadS16LE(h.height); }
inline std::uint32_t ColorMapLength(const TgaHeader& h) { return ReadU16LE(h.colorMapLength); }
// Bytes of one colour-map entry: 2 for 15 and 16 bits, 3 for 24, 4 for 32.
inline std::uint32_t ColorMapEntryBytes(const TgaHeader& h) {
    return (static_cast<std::uint32_t>(h.colorMapEntrySize) + 7) / 8;
}
inline std::uint32_t ExtensionOffset(const TgaFooter& f) { return ReadU32LE(f.extensionOffset); }

}  // namespace tga
