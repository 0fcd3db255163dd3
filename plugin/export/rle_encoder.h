// Run-length encoding of one row of pixels into TGA packets.
#pragma once

#include <cstdint>

namespace tga {

// Encode `count` pixels of `src` (3 or 4 bytes each, no gaps) into `dest`
// and return the address just past the last byte written; a count of 0 or
// less writes nothing. `dest` must hold count x pixel size + ceiling(count /
// 128) bytes, the longest output (no two neighbouring pixels equal). Each call
// starts afresh, so no packet crosses the end of the row.
std::uint8_t* EncodeRow24(std::uint8_t* dest, const std::uint8_t* src, std::int32_t count);
std::uint8_t* EncodeRow32(std::uint8_t* dest, const std::uint8_t* src, std::int32_t count);

}  // namespace tga
