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
// over the common widths (1, 3, 4, 6, 8 bytes) are unrolled. Each undoes
// bytes `begin` to `end` of the row, those before `begin` undone already;
// the first pixel has no left neighbour, which counts as zero.
template <std::size_t kBytes>
void Sub(std::uint8_t* row, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin < kBytes ? kBytes : begin; i < end; ++i)
        row[i] = Add(row[i], row[i - kBytes]);
}

template <std::size_t kBytes>
void Average(std::uint8_t* row, const std::uint8_t* previous, std::size_t begin, std::size_t end) {
    const std::size_t first = kBytes < end ? kBytes : end;
    const std::size_t rest = begin < kBytes ? kBytes : begin;
    if (previous == nullptr) {
        for (std::size_t i = rest; i < end; ++i) row[i] = Add(row[i], row[i - kBytes] >> 1);
        return;
    }
    for (std::size_t i = begin; i < first; ++i) row[i] = Add(row[i], previous[i] >> 1);
    for (std::size_t i = rest; i < end; ++i)
        row[i] = Add(row[i], (row[i - kBytes] + previous[i]) >> 1);
}

template <std::size_t kBytes>
void PaethRow(std::uint8_t* row, const std::uint8_t* previous, std::size_t begin, std::size_t end) {
    if (previous == nullptr) {  // above and upper left are zero: left wins
        Sub<kBytes>(row, begin, end);
        return;
    }
    const std::size_t first = kBytes < end ? kBytes : end;
    const std::size_t rest = begin < kBytes ? kBytes : begin;
    for (std::size_t i = begin; i < first; ++i) row[i] = Add(row[i], previous[i]);
    for (std::size_t i = rest; i < end; ++i)
        row[i] = Add(row[i], Paeth(row[i - kBytes], previous[i], previous[i - kBytes]));
}

template <std::size_t kBytes>
void Unfilter(std::uint8_t type, std::uint8_t* row, const std::uint8_t* previous, std::size_t begin,
              std::size_t end) {
    switch (type) {
    case 1: Sub<kBytes>(row, begin, end); break;
    case 2:
        if (previous != nullptr) {
            for (std::size_t i = begin; i < end; ++i) row[i] = Add(row[i], previous[i]);
        }
        break;
    case 3: Average<kBytes>(row, previous, begin, end); break;
    case 4: PaethRow<kBytes>(row, previous, begin, end); break;
    default: break;
    }
}

}  // namespace

bool UnfilterRow(std::uint8_t type, std::uint8_t* row, const std::uint8_t* previous,
                 std::size_t length, std::size_t pixelBytes) {
    return UnfilterRowPiece(type, row, previous, 0, length, pixelBytes);
}

bool UnfilterRowPiece(std::uint8_t type, std::uint8_t* row, const std::uint8_t* previous,
                      std::size_t begin, std::size_t end, std::size_t pixelBytes) {
    if (type > 4) return false;
    if (type == 0) return true;
    switch (pixelBytes) {
    case 1: Unfilter<1>(type, row, previous, begin, end); break;
    case 2: Unfilter<2>(type, row, previous, begin, end); break;
    case 3: Unfilter<3>(type, row, previous, begin, end); break;
    case 4: Unfilter<4>(type, row, previous, begin, end); break;
    case 6: Unfilter<6>(type, row, previous, begin, end); break;
    case 8: Unfilter<8>(type, row, previous, begin, end); break;
    default: return false;  // no PNG pixel has another width
    }
    return true;
}

}  // namespace zkimg
