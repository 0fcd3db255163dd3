// How zkimg's PNG encoder cuts an image into bands of rows, and what the
// bands hold: the plan for a size and a thread budget, the fewer cuts of an
// image that deflates very well, and the memory the bands take.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>

#include "basics/failure.h"
#include "budget/memory_budget.h"
#include "zk/image.h"

namespace zkimg {

// libpng's defaults for filtered 8-bit rows.
inline constexpr int kMemLevel = 8;
inline constexpr int kMaxWindowBits = 15;
// Rows are filtered into a buffer of about this size before deflate reads them.
inline constexpr std::size_t kFilterChunkBytes = std::size_t{256} << 10;
inline constexpr std::size_t kIdatBytes = std::size_t{1} << 20;
// A band's output grows by pieces of this size, so a small band holds little
// more than it compresses to.
inline constexpr std::size_t kPieceBytes = std::size_t{256} << 10;
// The memory deflate itself takes with these settings, as zlib documents it.
inline constexpr std::uint64_t kDeflateStateBytes =
    (std::uint64_t{1} << (kMaxWindowBits + 2)) + (std::uint64_t{1} << (kMemLevel + 9));
// libdeflate's stream is checked against zlib's when the image deflates more
// than this many times over: there zlib's longer matches can win by a few
// per cent (a flat picture), and zlib is fast on such rows.
inline constexpr std::uint64_t kCheckedRatio = 100;
// Small images, whose time is tiny, are always checked.
inline constexpr std::size_t kAlwaysCheckedBytes = std::size_t{64} << 10;

struct BandPlan {
    std::size_t rowBytes = 0;    // a row in the file's layout, without its filter byte
    std::size_t pixelBytes = 0;  // channels
    std::uint64_t filtered = 0;  // (rowBytes + 1) x height
    bool indices = false;        // palette indices, each row unfiltered
    int windowBits = kMaxWindowBits;
    int strategy = Z_FILTERED;
    std::uint32_t bandRows = 0;
    std::size_t bandCount = 0;
    std::size_t window = 1;  // bands held between starting and writing
    unsigned threads = 1;    // that make them
};

// The plan for an image of `width` x `height` pixels of `channels` bytes
// (palette `indices`, each row unfiltered) on `threads` threads, its bands
// never smaller than a quarter of `minBandBytes`.
BandPlan PlanBands(std::uint32_t width, std::uint32_t height, std::uint32_t channels, bool indices,
                   unsigned threads, std::uint64_t minBandBytes);
// Cuts `plan` into `bands` bands of whole rows, as evenly as they go.
void CutBands(BandPlan& plan, std::uint32_t height, std::uint64_t bands, unsigned threads);
// Fewer bands for an image that deflates very well, as a few samples of its
// rows tell.
void LimitCutsToTheOutput(BandPlan& plan, zk_Image& image, int level, unsigned threads);
// The most a band of `filtered` bytes deflates to, with its flush.
std::uint64_t BandOutputBound(std::uint64_t filtered);
// The most bytes the bands of `plan` hold at once.
std::uint64_t HeldBandBytes(const BandPlan& plan);
// Bytes per pixel in the file.
std::uint32_t PngChannels(std::int32_t format);
// What the whole stream in one call (libdeflate) holds.
std::uint64_t WholeBytes(const BandPlan& plan, int level);
// False, with `failure` saying what it needs, when the encoder working in the
// least it can would pass `memory` beside the image.
bool FitsTheBudget(const zk_Image& image, const BandPlan& plan, const MemoryBudget* memory,
                   Failure& failure);

}  // namespace zkimg
