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
#include <memory>

#include "budget/memory_budget.h"
#include "budget/thread_budget.h"
#include "codecs/codec.h"
#include "report/errors.h"
#include "zk/image.h"
#include "zkcore/image.h"

namespace zkimg {

class PngBandsDuringLoad;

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

// The bands of a PNG compressed while a load fills its image from the last
// row up. Set as the image's observer for the load, it plans the bands at
// Create as EncodePng would plan them and starts each, on threads of the
// encoding's budget, as soon as every row it reads (its own, the row above
// it and the rows whose filtered bytes prime it) is complete; the top band
// waits for the load's end. EncodePng, given it, takes the bands that match
// its own plan and makes the rest itself, so the file is the same byte for
// byte. A flip, a second Create or a row entered again drops every band
// (EncodePng then makes them all after the load), as does a failed load.
// Nothing is written here. Used on the thread that loads the image, which is
// the one that calls EncodePng afterwards.
class PngBandsDuringLoad final : public zk::ImageObserver {
public:
    // For `image`, with `encoding` as EncodePng will be given it; `pixels`
    // counts the image, and holds its bytes from Create on, as the encoder
    // would find them held.
    PngBandsDuringLoad(zk_Image& image, const PngEncoding& encoding, MemoryHold& pixels);
    // Stops the bands; every thread they took has ended.
    ~PngBandsDuringLoad();
    PngBandsDuringLoad(const PngBandsDuringLoad&) = delete;
    PngBandsDuringLoad& operator=(const PngBandsDuringLoad&) = delete;

    void BeforeCreate(std::int32_t format, std::int32_t width,
                      std::int32_t height) noexcept override;
    void RowEntered(std::int32_t row) noexcept override;
    void BeforeFlip() noexcept override;
    // The load returned: with `loaded`, the bands go on with every row;
    // otherwise they are dropped.
    void LoadEnded(bool loaded) noexcept;
    // Whether bands are being made (false once dropped, or when the image
    // is not written in bands).
    bool Active() const;
    // How many bands the image is cut into, and how many are made so far.
    std::size_t Bands() const;
    std::size_t BandsMade();

    struct Work;  // png_encoder.cpp's
    Work& Internals() { return *work_; }

private:
    std::unique_ptr<Work> work_;
};

// The most bytes the bands of an image of `width` x `height` pixels of
// `channels` bytes hold at once when cut for `threads` threads: what a memory
// budget counts for the encoder beyond the image itself.
std::uint64_t PngBandBytes(std::uint32_t width, std::uint32_t height, std::uint32_t channels,
                           unsigned threads);

}  // namespace zkimg
