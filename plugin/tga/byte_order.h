// Little-endian fields of TGA files, read and written byte by byte.
#pragma once

#include <cstdint>

namespace tga {

inline std::uint16_t ReadU16LE(const std::uint8_t* bytes) {
    // The bytes 0x34, 0x12 give 0x34 | 0x1200 = 0x1234 on any host byte order.
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}
inline std::int16_t ReadS16LE(const std::uint8_t* bytes) {
    return static_cast<std::int16_t>(ReadU16LE(bytes));
}
inline std::uint32_t ReadU32LE(const std::uint8_t* bytes) {
    // Each byte is widened to unsigned 32 bits before its shift; as a plain int, a top byte of
    // 0x80 or more would be shifted into the sign bit.
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}
inline void WriteU16LE(std::uint8_t* bytes, std::uint16_t value) {
    bytes[0] = static_cast<std::uint8_t>(value);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace tga
