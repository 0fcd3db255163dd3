#include "codecs/png/png_unfilter.h"

#include <cstdlib>

namespace zkimg {
namespace {

// The neighbour, of left, above and upper left, nearest to their linear
// prediction, ties to left, then above.
inline std::uint8_t Paeth(int left, int above, int upperLeft) {
    const int p = left + above - upperLeft;
    const int toLeft = std::abs(p - left);
    const int toAbove = std::abs(p - above);
    const int toUpperLeft = std::abs(p - upperLeft);
    if (toLeft <= toAbove && toLeft <= toUpperLeft) return static_cast<std::uint8_t>(left);
    if (toAbove <= toUpperLeft) return static_cast<std::uint8_t>(above);
    return static_cast<std::uint8_t>(upperLeft);
}

inline std::uint8_t Add(std::uint8_t a, int b) { return static_cast<std::uint8_t>(a + b); }

// Every filter over a pixel width the compiler knows, so that the loops
// over the common widths (1, 3, 4, 6, 8 bytes) are unrolled.
template <std::size_t kBytes>
void Sub(std::uint8_t* row, std::size_t length) {
    for (std::size_t i = kBytes; i < length; ++i) row[i] = Add(row[i], row[i - kBytes]);
}

template <std::size_t kBytes>
void Average(std::uint8_t* row, const std::uint8_t* previous, std::size_t length) {
    const std::size_t first = kBytes < length ? kBytes : length;
    if (previous == nullptr) {
        for (std::size_t i = kBytes; i < length; ++i) row[i] = Add(row[i], row[i - kBytes] >> 1);
        return;
    }
    for (std::size_t i = 0; i < first; ++i) row[i] = Add(row[i], previous[i] >> 1);
    for (std::size_t i = kBytes; i < length; ++i)
        row[i] = Add(row[i], (row[i - kBytes] + previous[i]) >> 1);
}

template <std::size_t kBytes>
void PaethRow(std::uint8_t* row, const std::uint8_t* previous, std::size_t length) {
    if (previous == nullptr) {  // above and upper left are zero: left wins
        Sub<kBytes>(row, length);
        return;
    }
    const std::size_t first = kBytes < length ? kBytes : length;
    for (std::size_t i = 0; i < first; ++i) row[i] = Add(row[i], previous[i]);
    for (std::size_t i = kBytes; i < length; ++i)
        row[i] = Add(row[i], Paeth(row[i - kBytes], previous[i], previous[i - kBytes]));
}

template <std::size_t kBytes>
void Unfilter(std::uint8_t type, std::uint8_t* row, const std::uint8_t* previous,
              std::size_t length) {
    switch (type) {
    case 1: Sub<kBytes>(row, length); break;
    case 2:
        if (previous != nullptr) {
            for (std::size_t i = 0; i < length; ++i) row[i] = Add(row[i], previous[i]);
        }
        break;
    case 3: Average<kBytes>(row, previous, length); break;
    case 4: PaethRow<kBytes>(row, previous, length); break;
    default: break;
    }
}

}  // namespace

bool UnfilterRow(std::uint8_t type, std::uint8_t* row, const std::uint8_t* previous,
                 std::size_t length, std::size_t pixelBytes) {
    if (type > 4) return false;
    if (type == 0) return true;
    switch (pixelBytes) {
    case 1: Unfilter<1>(type, row, previous, length); break;
    case 2: Unfilter<2>(type, row, previous, length); break;
    case 3: Unfilter<3>(type, row, previous, length); break;
    case 4: Unfilter<4>(type, row, previous, length); break;
    case 6: Unfilter<6>(type, row, previous, length); break;
    case 8: Unfilter<8>(type, row, previous, length); break;
    default: return false;  // no PNG pixel has another width
    }
    return true;
}

}  // namespace zkimg
