// The PNG header and the tRNS chunk as zkimg's own reader takes them: only
// as libpng takes them without a word, so that the reader gives what libpng
// gives or leaves the file to libpng.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/png/png_row_converter.h"

namespace zkimg::png {

// Big-endian 32-bit field.
std::uint32_t U32BE(const std::uint8_t* bytes);

// Whether `stored` is the CRC of the chunk type and data.
bool Crc32Matches(const std::uint8_t* type, const std::uint8_t* data, std::size_t length,
                  const std::uint8_t* stored);

// The header libpng accepts without a word: PNG's signature, then IHDR with
// one of PNG's own depths for the colour type, deflate, adaptive filters, no
// interlacing or Adam7, and a correct CRC.
bool ReadHeader(const std::uint8_t* head, std::size_t length, Header& header);

// Takes a tRNS chunk when libpng takes it as it stands; false for any other.
bool TakeTransparency(const Header& header, const std::uint8_t* data, std::size_t length,
                      Colours& colours);

}  // namespace zkimg::png
