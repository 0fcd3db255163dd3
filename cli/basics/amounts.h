// Byte amounts and durations as messages show them.
#pragma once

#include <cstdint>
#include <string>

namespace zkimg {

// "0 B", "512 B", "12.3 kB", "340 MB", "1.2 GB" (powers of 1000).
std::string FormatByteAmount(std::uint64_t bytes);
// "0.4 s", "12 s", "3 min 05 s", "2 h 07 min".
std::string FormatDuration(double seconds);

}  // namespace zkimg
