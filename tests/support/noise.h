// Pseudo-random bytes for fixtures: the same `seed` gives the same bytes on
// every system, and neighbours rarely repeat.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace test {

inline std::vector<std::uint8_t> NoiseBytes(std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (auto& byte : bytes) {
        seed = seed * 1664525u + 1013904223u;  // a linear congruential step
        byte = static_cast<std::uint8_t>(seed >> 24);
    }
    return bytes;
}

}  // namespace test
