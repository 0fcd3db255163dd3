/*
 * Parses a PNG's opening bytes and its tRNS chunk straight from memory, giving false for whatever
 * falls outside a strict subset. ReadHeader must have accepted the header before TakeTransparency
 * uses its depth and colour type, and a palette image needs its entry count set by then too.
 * Header and Colours, filled here, are what RowConverter works from. After a false result either
 * may be partly written, so its values mean nothing.
 */
#include "codecs/png/png_header.h"

#include <cstring>

#ifdef ZK_HAVE_LIBDEFLATE
#include <libdeflate.h>

namespace zkimg::png {

// Each byte is widened before its shift, as a byte of 128 or more moved up 24 places would
// overflow a signed int.
std::uint32_t U32BE(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

bool Crc32Matches(const std::uint8_t* type, const std::uint8_t* data, std::size_t length,
                  const std::uint8_t* stored) {
    std::uint32_t crc = libdeflate_crc32(0, type, 4);
    // The second call continues from the type's CRC. With no data that CRC stands alone and `data`
    // is not read.
    if (length != 0) crc = libdeflate_crc32(crc, data, length);
    return crc == U32BE(stored);
}

// The header libpng accepts without a word: PNG's signature, then IHDR with
// one of PNG's own depths for the colour type, deflate, adaptive filters, no
// interlacing or Adam7, and a correct CRC.
bool ReadHeader(const std::uint8_t* head, std::size_t length, Header& header) {
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // 33 is 8 bytes of signature, 4 of length, 4 of type, 13 of data and 4 of CRC. The length test
    // comes first, so the later reads stay inside `head`.
    if (length < 33 || std::memcmp(head, kSignature, sizeof kSignature) != 0 ||
        U32BE(head + 8) != 13 || std::memcmp(head + 12, "IHDR", 4) != 0 ||
        !Crc32Matches(head + 12, head + 16, 13, head + 29)) {
        return false;
    }
    header.width = U32BE(head + 16);
    header.height = U32BE(head + 20);
    header.bitDepth = head[24];
    header.colorType = head[25];
    const std::uint32_t kMaxSide = 0x7FFFFFFF;
    if (header.width == 0 || header.height == 0 || header.width > kMaxSide ||
        header.height > kMaxSide || head[26] != 0 || head[27] != 0 || head[28] > 1) {
        return false;
    }
    header.interlaced = head[28] == 1;
    const int depth = header.bitDepth;
    switch (header.colorType) {
    case kGrey: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case kPalette: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case kRgb:
    case kGreyAlpha:
    case kRgba: return depth == 8 || depth == 16;
    default: return false;
    }
}

// Takes a tRNS chunk when libpng takes it as it stands; false for any other.
bool TakeTransparency(const Header& header, const std::uint8_t* data, std::size_t length,
                      Colours& colours) {
    if (colours.transparency) return false;
    // The largest sample at this depth, 15 for 4 bits: a key of 16 is refused below.
    const std::uint32_t most = (std::uint32_t{1} << header.bitDepth) - 1;
    switch (header.colorType) {
    case kPalette:
        if (colours.paletteEntries == 0 || length == 0 ||
            length > static_cast<std::size_t>(colours.paletteEntries)) {
            return false;
        }
        // Entries past `length` keep the alpha they had.
        std::memcpy(colours.alpha.data(), data, length);
        break;
    case kGrey:
        if (length != 2) return false;
        colours.key[0] = static_cast<std::uint16_t>((data[0] << 8) | data[1]);
        if (colours.key[0] > most) return false;
        break;
    case kRgb:
        if (length != 6) return false;
        for (std::size_t i = 0; i < 3; ++i) {
            colours.key[i] = static_cast<std::uint16_t>((data[2 * i] << 8) | data[2 * i + 1]);
            if (colours.key[i] > most) return false;
        }
        break;
    default: return false;  // a colour type with alpha has no tRNS
    }
    // Set last, so a refused chunk leaves the flag false; once set, a second tRNS is refused.
    colours.transparency = true;
    return true;
}

}  // namespace zkimg::png

#endif
