#include "codecs/png/png_band_plan.h"

#include <algorithm>

#include "basics/amounts.h"
#include "codecs/png/png_band_compressor.h"
#include "codecs/png/png_row_filter.h"
#include "codecs/png/whole_deflate.h"
#include "output/output_rows.h"

namespace zkimg {
namespace {

// Bands are cut one per thread, or as many per thread as keep each within
// this many filtered bytes, so a huge image holds a bounded part of its
// output at once.
constexpr std::uint64_t kMaxBandBytes = std::uint64_t{32} << 20;
// With libdeflate, the fewest threads that cut an image into bands.
constexpr unsigned kFewestBandThreads = 5;
// Bands per thread, as many as fit within the least band size: small bands
// keep every thread at work to the end, and when the image is still being
// loaded, those whose rows are complete go ahead while the top ones wait.
constexpr unsigned kBandsPerThread = 4;

// libpng narrows deflate's window for a small image to the smallest that
// holds it with deflate's lookahead, and deflate makes the same choices in
// it; zlib's smallest is 9 bits.
int WindowBitsFor(std::uint64_t filtered) {
    int bits = kMaxWindowBits;
    if (filtered <= 16384) {
        std::uint64_t half = std::uint64_t{1} << (bits - 1);
        while (filtered + 262 <= half) {
            half >>= 1;
            --bits;
        }
    }
    return std::max(bits, 9);
}

// The least the encoder can work in: its bands one at a time.
std::uint64_t SmallestWorkingSet(BandPlan plan) {
    plan.window = 1;
    return HeldBandBytes(plan);
}

// Each cut between bands costs about this many bytes: the block deflate was
// building ends, the flush adds an empty stored block, and the next band
// begins a block with trees of its own.
constexpr std::uint64_t kBytesPerCut = 24;
// The most the cuts may add to the output: a twentieth of a per cent.
constexpr std::uint64_t kCutShare = 2000;
constexpr int kSamples = 8;
constexpr std::size_t kSampleBytes = std::size_t{32} << 10;

}  // namespace

BandPlan PlanBands(std::uint32_t width, std::uint32_t height, std::uint32_t channels, bool indices,
                   unsigned threads, std::uint64_t minBandBytes) {
    BandPlan plan;
    plan.indices = indices;
    plan.pixelBytes = channels;
    plan.rowBytes = static_cast<std::size_t>(width) * channels;
    const std::uint64_t line = static_cast<std::uint64_t>(plan.rowBytes) + 1;
    plan.filtered = line * height;
    plan.windowBits = WindowBitsFor(plan.filtered);
    if (indices || !PngRowFilter::Filters(width, height)) plan.strategy = Z_DEFAULT_STRATEGY;
    threads = std::max(threads, 1u);
    minBandBytes = std::clamp<std::uint64_t>(minBandBytes, 1, kMaxBandBytes);
    std::uint64_t bands = 1;
    // libdeflate on one thread is as quick as zlib on four: bands only pay
    // from five threads on where the build has it.
    const unsigned fewestThreads = HaveWholeDeflate() ? kFewestBandThreads : 2;
    if (threads >= fewestThreads && plan.filtered >= 2 * minBandBytes) {
        // kBandsPerThread bands per thread, all alike, or more when a band
        // would pass a quarter of the largest size, and never smaller than a
        // quarter of the least: the threads end together.
        const std::uint64_t rounds =
            (plan.filtered + threads * kMaxBandBytes - 1) / (threads * kMaxBandBytes);
        bands = std::min<std::uint64_t>(
            std::uint64_t{threads} * kBandsPerThread * rounds,
            plan.filtered / std::max<std::uint64_t>(1, minBandBytes / kBandsPerThread));
    }
    CutBands(plan, height, bands, threads);
    return plan;
}

// Whole rows, as evenly as they go.
void CutBands(BandPlan& plan, std::uint32_t height, std::uint64_t bands, unsigned threads) {
    bands = std::clamp<std::uint64_t>(bands, 1, height);
    plan.bandRows = static_cast<std::uint32_t>((height + bands - 1) / bands);
    plan.bandCount = (height + plan.bandRows - 1) / plan.bandRows;
    plan.threads = std::max(threads, 1u);
    plan.window =
        std::min<std::size_t>(plan.bandCount, std::size_t{plan.threads} * kBandsPerThread);
}

// The most a band's raw deflate takes, with the flush at its end: zlib's
// bound for stored blocks, the worst case, and a piece of slack.
std::uint64_t BandOutputBound(std::uint64_t filtered) {
    return filtered + ((filtered + 7) >> 3) + ((filtered + 63) >> 6) + (filtered >> 14) +
           kPieceBytes;
}

// Fewer bands for an image that deflates very well (a flat one shrinks a
// thousandfold), so that the cuts stay a small share of its output. The
// share is told from a few samples of rows spread over the image, so the
// same image and -j cut the same bands.
void LimitCutsToTheOutput(BandPlan& plan, zk_Image& image, int level, unsigned threads) {
    if (plan.bandCount < 2) return;
    const auto height = static_cast<std::uint32_t>(image.height);
    const std::size_t line = plan.rowBytes + 1;
    const auto rows = static_cast<std::uint32_t>(
        std::clamp<std::size_t>(kSampleBytes / line, 1, height / kSamples + 1));
    BandCompressor sampler(image, plan, level);
    std::uint64_t sampled = 0;
    std::uint64_t compressed = 0;
    for (int i = 0; i < kSamples; ++i) {
        const std::uint32_t first = static_cast<std::uint32_t>(
            std::uint64_t{height - rows} * static_cast<unsigned>(i) / (kSamples - 1));
        compressed += sampler.Sample(first, rows);
        sampled += std::uint64_t{rows} * line;
    }
    const std::uint64_t expected =
        plan.filtered / sampled * compressed + plan.filtered % sampled * compressed / sampled;
    const std::uint64_t bands = expected / (kBytesPerCut * kCutShare);
    if (bands < plan.bandCount) CutBands(plan, height, bands, threads);
}

// The most bytes the bands of `plan` hold at once: those in flight, each
// with its output (one piece when they go one at a time, straight to the
// file), its deflate state and its rows, and the chunk being filled.
std::uint64_t HeldBandBytes(const BandPlan& plan) {
    const std::uint64_t line = static_cast<std::uint64_t>(plan.rowBytes) + 1;
    const std::uint64_t band = line * plan.bandRows;
    const std::uint64_t perThread =
        kDeflateStateBytes + std::max<std::uint64_t>(kFilterChunkBytes, line) +
        std::max<std::uint64_t>(1, (std::uint64_t{1} << plan.windowBits) / line + 1) * line +
        5 * line;
    if (plan.window == 1) return perThread + kIdatBytes + kPieceBytes;
    const std::uint64_t running = std::min<std::uint64_t>(plan.window, plan.threads);
    return plan.window * BandOutputBound(band) + running * perThread + kIdatBytes;
}

// Bytes per pixel in the file: palette indices and grey one, RGB three, RGBA four.
std::uint32_t PngChannels(std::int32_t format) {
    return format == Indexed8 ? 1 : static_cast<std::uint32_t>(LayoutFor(format)->channels);
}

// What the whole stream in one call holds: every filtered row, libdeflate's
// output room and state, and the rows the filter works in.
std::uint64_t WholeBytes(const BandPlan& plan, int level) {
    const std::uint64_t line = static_cast<std::uint64_t>(plan.rowBytes) + 1;
    // zlib's stream, where it is tried, is kept only when shorter than
    // libdeflate's, which is then a fraction of the rows (or they are few).
    const std::uint64_t zlibCheck =
        kDeflateStateBytes +
        std::max<std::uint64_t>(plan.filtered / kCheckedRatio,
                                kAlwaysCheckedBytes + kAlwaysCheckedBytes / 8 + 1024);
    return plan.filtered + WholeDeflateBytes(plan.filtered, level, plan.indices) + 4 * line +
           zlibCheck;
}

// An image whose encoder, with its bands one at a time, would pass the
// memory bound beside the image itself is refused before any byte is
// written, with what it needs.
bool FitsTheBudget(const zk_Image& image, const BandPlan& plan, const MemoryBudget* memory,
                   Failure& failure) {
    if (memory == nullptr) return true;
    const std::uint64_t pixels =
        static_cast<std::uint64_t>(image.stride < 0 ? -image.stride : image.stride) *
        static_cast<std::uint64_t>(image.height);
    const std::uint64_t encoder = SmallestWorkingSet(plan);
    if (pixels + encoder <= memory->Capacity()) return true;
    failure = {"cannot write",
               E_OUTOFMEMORY,
               {"writing it as PNG needs " + FormatByteAmount(pixels + encoder) + " (the image " +
                FormatByteAmount(pixels) + ", the encoder's rows and buffers " +
                FormatByteAmount(encoder) + "), more than --max-memory allows (" +
                FormatByteAmount(memory->Capacity()) + ")"}};
    return false;
}

}  // namespace zkimg
