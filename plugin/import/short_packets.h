// Short packets of one-byte pixels, stored without a branch on their kind or
// length: most packets of a photo-like 8-bit file hold a few pixels, and
// branching on each one's length and kind costs more than storing it.
//
// Each is stored as 16 bytes, the packet's pixels and then whatever follows
// them (a run's value again, or the bytes after a raw packet's values), which
// the packets after it overwrite: the caller stores such a packet only where
// the packets that follow are sure to.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "tga/records.h"

namespace tga {

// The longest packet stored this way, and the room it needs at `in` and at `out`.
constexpr std::int32_t kShortPacketPixels = 16;

// True where short packets can be stored so: words are stored in memory
// order, lowest byte first.
constexpr bool kShortPacketsStoredByWord = std::endian::native == std::endian::little;

// Stores the packet whose header byte is `header` and whose bytes follow at
// `in` (a run's one value, or a raw packet's values) as 16 bytes at `out`,
// and returns the address after the packet's bytes. The packet holds at
// most kShortPacketPixels pixels; `in` and `out` have kShortPacketPixels
// bytes of room each.
inline const std::uint8_t* StoreShortPacket(std::uint8_t header, const std::uint8_t* in,
                                            std::uint8_t* out) {
    static_assert(kShortPacketsStoredByWord);
    const auto count = static_cast<std::uint32_t>(header & 0x7F) + 1;  // 1 to 16
    const std::uint64_t isRun = (header & kRunPacketBit) != 0 ? ~std::uint64_t{0} : 0;
    std::uint64_t words[2];
    std::memcpy(words, in, sizeof words);
    const std::uint64_t run = std::uint64_t{in[0]} * 0x0101010101010101u;
    words[0] = (run & isRun) | (words[0] & ~isRun);
    words[1] = (run & isRun) | (words[1] & ~isRun);
    std::memcpy(out, words, sizeof words);
    return in + (isRun != 0 ? 1 : count);
}

}  // namespace tga
