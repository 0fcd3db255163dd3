/*
 * Filters one image row at a time for PNG output, trying the filter types in turn and keeping the
 * one with the smallest sum of magnitudes. Filter runs Apply once per candidate, alternating
 * between the caller's buffer and the object's own trial row, so the best result so far is never
 * overwritten. As that trial row is shared by all calls, one object cannot filter two rows at the
 * same time. `out` must not overlap `row` or `previous`, which are read again for every candidate.
 */
#include "codecs/png/png_row_filter.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace zkimg {
namespace {

// The values are the type bytes written to the file, and their order matters: Filter tests `type
// >= kAverage` to catch both Average and Paeth.
enum FilterType : std::uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

// A filtered byte read as signed, its magnitude: 0..127 as they are, 128..255
// as 256 - v.
inline std::size_t Magnitude(std::uint8_t v) { return v < 128 ? v : 256u - v; }

// Distances from a + b - c are taken without forming it: to a it is b - c, to b it is a - c, to c
// their sum. With a = 10, b = 20, c = 12 they are 8, 2 and 6, so b is returned.
inline std::uint8_t PaethPredictor(int a, int b, int c) {
    const int p = b - c;
    const int q = a - c;
    const int pa = std::abs(p);
    const int pb = std::abs(q);
    const int pc = std::abs(p + q);
    if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
    return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

// Fills out[1..n] with `type` applied to `row` over `up`; returns the sum of
// magnitudes.
std::size_t Apply(FilterType type, const std::uint8_t* row, const std::uint8_t* up, std::size_t n,
                  std::size_t bpp, std::uint8_t* out) {
    out[0] = type;
    std::uint8_t* d = out + 1;
    std::size_t sum = 0;
    // The first pixel's bytes have no left neighbour, which counts as zero; the minimum keeps a
    // short row in bounds.
    const std::size_t lead = bpp < n ? bpp : n;
    switch (type) {
    case kNone:
        for (std::size_t i = 0; i < n; ++i) sum += Magnitude(d[i] = row[i]);
        break;
    case kSub:
        for (std::size_t i = 0; i < lead; ++i) sum += Magnitude(d[i] = row[i]);
        for (std::size_t i = lead; i < n; ++i)
            sum += Magnitude(d[i] = static_cast<std::uint8_t>(row[i] - row[i - bpp]));
        break;
    case kUp:
        for (std::size_t i = 0; i < n; ++i)
            sum += Magnitude(d[i] = static_cast<std::uint8_t>(row[i] - up[i]));
        break;
    case kAverage:
        for (std::size_t i = 0; i < lead; ++i)
            sum += Magnitude(d[i] = static_cast<std::uint8_t>(row[i] - (up[i] >> 1)));
        // The addition is done in int, so its carry survives the halving: 255 and 255 average to
        // 255.
        for (std::size_t i = lead; i < n; ++i)
            sum +=
                Magnitude(d[i] = static_cast<std::uint8_t>(row[i] - ((row[i - bpp] + up[i]) >> 1)));
        break;
    case kPaeth:
        // With left and upper left zero the predictor always gives the byte above, so it need not
        // be called.
        for (std::size_t i = 0; i < lead; ++i)
            sum += Magnitude(d[i] = static_cast<std::uint8_t>(row[i] - up[i]));
        for (std::size_t i = lead; i < n; ++i)
            sum += Magnitude(d[i] = static_cast<std::uint8_t>(
                                 row[i] - PaethPredictor(row[i - bpp], up[i], up[i - bpp])));
        break;
    }
    return sum;
}

}  // namespace

PngRowFilter::PngRowFilter(std::size_t rowBytes, std::size_t pixelBytes, std::uint32_t width,
                           std::uint32_t height)
    : rowBytes_(rowBytes),
      pixelBytes_(pixelBytes),
      tryUp_(height > 1),
      trySub_(width > 1),
      zeros_(rowBytes),
      trial_(rowBytes + 1) {}

void PngRowFilter::Filter(const std::uint8_t* row, const std::uint8_t* previous,
                          std::uint8_t* out) {
    // Over zeros Up gives the same bytes as None, and the tie leaves None in place.
    const std::uint8_t* up = previous != nullptr ? previous : zeros_.data();
    // A later filter replaces the best only when strictly smaller, so ties
    // keep the earlier one. The two buffers trade places rather than copy.
    std::uint8_t* best = out;
    std::uint8_t* spare = trial_.data();
    std::size_t least = Apply(kNone, row, up, rowBytes_, pixelBytes_, best);
    for (const FilterType type : {kSub, kUp, kAverage, kPaeth}) {
        if (least == 0) break;  // no later filter can be strictly smaller
        if ((type == kSub && !trySub_) || (type == kUp && !tryUp_) ||
            (type >= kAverage && !(trySub_ && tryUp_)))
            continue;
        const std::size_t sum = Apply(type, row, up, rowBytes_, pixelBytes_, spare);
        if (sum < least) {
            least = sum;
            std::swap(best, spare);
        }
    }
    // An odd number of swaps leaves the best row in `trial_`; otherwise it is already in `out`.
    if (best != out) std::memcpy(out, best, rowBytes_ + 1);
}

}  // namespace zkimg
