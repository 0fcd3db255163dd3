// Colour-map entries of 15/16, 24 and 32 bits turned into palette entries.
#include "import/color_map.h"

#include <algorithm>
#include <cstddef>

#include "import/records.h"
#include "zk/api.h"
#include "zk/image.h"

namespace tga {
namespace {

constexpr std::uint32_t kPaletteEntryBytes = 4;
constexpr std::uint32_t kUsableEntries = static_cast<std::uint32_t>(kPaletteEntries);

using Conversion = void (*)(const std::uint8_t*, std::uint32_t, std::uint8_t*);

// Reads `length` entries of `entryBytes` into a temporary buffer and converts
// the ones the palette can hold.
HRESULT ReadThroughBuffer(zk_Stream& stream, std::uint32_t length, std::uint32_t entryBytes,
                          Conversion convert, std::uint8_t* palette) {
    const std::uint32_t mapBytes = length * entryBytes;  // at most 65535 x 4
    auto* entries = static_cast<std::uint8_t*>(jxAlloc(mapBytes));
    if (entries == nullptr) return E_OUTOFMEMORY;
    const bool whole = ReadExact(stream, entries, mapBytes);
    if (whole) convert(entries, std::min(length, kUsableEntries), palette);
    jxFree(entries);
    return whole ? S_OK : ZK_E_FILEREAD;
}

}  // namespace

void ConvertColorMap16(const std::uint8_t* entries, std::uint32_t count, std::uint8_t* palette) {
    for (std::size_t i = 0; i < count; ++i) {
        // Five bits each: red in 14..10, green in 9..5, blue in 4..0; bit 15 unused.
        const std::uint32_t word = ReadU16LE(entries + 2 * i);
        std::uint8_t* entry = palette + kPaletteEntryBytes * i;
        entry[1] = static_cast<std::uint8_t>((word >> 7) & 0xF8);
        entry[2] = static_cast<std::uint8_t>((word >> 2) & 0xF8);
        entry[3] = static_cast<std::uint8_t>((word << 3) & 0xF8);
    }
}

void ConvertColorMap24(const std::uint8_t* entries, std::uint32_t count, std::uint8_t* palette) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* bgr = entries + 3 * i;
        std::uint8_t* entry = palette + kPaletteEntryBytes * i;
        entry[1] = bgr[2];
        entry[2] = bgr[1];
        entry[3] = bgr[0];
    }
}

void ConvertColorMap32(const std::uint8_t* entries, std::uint32_t count, std::uint8_t* palette) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* bgra = entries + kPaletteEntryBytes * i;
        const std::uint8_t blue = bgra[0];
        const std::uint8_t green = bgra[1];
        const std::uint8_t red = bgra[2];  // alpha, bgra[3], is not used
        std::uint8_t* entry = palette + kPaletteEntryBytes * i;
        entry[0] = blue;
        entry[1] = red;
        entry[2] = green;
        entry[3] = blue;
    }
}

HRESULT ReadColorMap(zk_Stream& stream, const TgaHeader& header, std::uint8_t* palette) {
    const std::uint32_t length = ColorMapLength(header);
    switch (header.colorMapEntrySize) {
    case 15:
    case 16: return ReadThroughBuffer(stream, length, 2, ConvertColorMap16, palette);
    case 24: return ReadThroughBuffer(stream, length, 3, ConvertColorMap24, palette);
    case 32:
        if (length > kUsableEntries)
            return ReadThroughBuffer(stream, length, 4, ConvertColorMap32, palette);
        // A map that fits goes straight into the palette and is turned in place.
        if (!ReadExact(stream, palette, length * kPaletteEntryBytes)) return ZK_E_FILEREAD;
        ConvertColorMap32(palette, length, palette);
        return S_OK;
    default: return ZK_E_FILEREAD;
    }
}

}  // namespace tga
