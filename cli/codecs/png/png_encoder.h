// PNG output on every core the run can spare: the rows are filtered as libpng
// filters them (palette indices stay unfiltered) and cut into bands of whole
// rows; each band is filtered and deflated by zlib on its own thread, primed
// with the last window of the filtered bytes before it and ended on a byte
// boundary, and the pieces are joined in order into one zlib stream. An image
// of one band is deflated whole by libdeflate where the build has it and its
// buffers fit; through zlib, one band is the stream libpng writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "basics/failure.h"
#include "budget/memory_budget.h"
#include "budget/thread_budget.h"
#include "codecs/codec.h"
#include "zk/image.h"

namespace zkimg {

class PngBandsDuringLoad;  // png_bands_during_load.h

struct PngEncoding {
    int level = kDefaultPngLevel;  // zlib's 0 to 9
    // Where the bands take their threads from; the caller holds its own
    // share. The bands are cut for the budget's total, so the same -j gives
    // the same bytes however busy the run is.
    ThreadBudget* threads = nullptr;
    // An image of fewer than twice this many filtered bytes is not cut, and
    // bands are never smaller than a quarter of it: each cut costs a block
    // boundary and a few bytes (an image that deflates very well, which
    // feels them most, is cut fewer times, as a sample of its output tells).
    // Up to four bands a thread are cut: a 4096² RGB image has 60 for 15
    // threads and 96 for 24 or more.
    std::uint64_t minBandBytes = std::uint64_t{2} << 20;
    // What the bands' buffers count toward beside the image, which the caller
    // holds already; null for no bound.
    MemoryBudget* memory = nullptr;
    // Bands already compressed while the image loaded; those that match the
    // plan are taken instead of being made again. Null for none.
    PngBandsDuringLoad* early = nullptr;
};

// Writes `image`, which CheckWritable accepts, to `file` as an 8-bit PNG
// (grey, palette, RGB, or RGBA). False with `failure` set; every thread it
// started has ended when it returns. An image whose encoder, working in the
// least it can, would pass `encoding.memory`'s capacity beside the image's
// own bytes is refused before anything is written.
bool EncodePng(zk_Image& image, std::FILE* file, const PngEncoding& encoding, Failure& failure);

// The most bytes the bands of an image of `width` x `height` pixels of
// `channels` bytes hold at once when cut for `threads` threads: what a memory
// budget counts for the encoder beyond the image itself.
std::uint64_t PngBandBytes(std::uint32_t width, std::uint32_t height, std::uint32_t channels,
                           unsigned threads);

}  // namespace zkimg
