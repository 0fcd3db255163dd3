// One band of a PNG's rows filtered and deflated on its own, primed with the
// filtered bytes before it, as zkimg's PNG encoder joins them; and the rows
// of a whole image filtered for a deflate in one call.
#pragma once

#include <zlib.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "basics/failure.h"
#include "codecs/png/png_band_plan.h"
#include "codecs/png/png_row_filter.h"
#include "zk/image.h"

namespace zkimg {

struct Band {
    // Raw deflate, in pieces of kPieceBytes that grow as deflate fills them,
    // so a band takes only what it compresses to.
    std::vector<std::vector<std::uint8_t>> pieces;
    std::size_t lastSize = 0;    // of the last piece
    uLong adler = 1;             // of the band's filtered bytes
    std::uint64_t filtered = 0;  // how many
    // Where each full piece goes at once, when the band is made while it is
    // due (one band at a time): it then holds one piece, not its output.
    std::function<bool(const std::uint8_t* data, std::size_t size, Failure& failure)> sink;
};

// A zlib failure as the encoder reports it.
Failure ZlibFailure(const char* what, int code, const z_stream& stream);

// One band's rows filtered into a small buffer and deflated, primed with the
// filtered bytes just before them.
class BandCompressor {
public:
    // With `stop`, a band in progress ends early, unmade, once it is set.
    BandCompressor(zk_Image& image, const BandPlan& plan, int level,
                   const std::atomic<bool>* stop = nullptr)
        : image_(image),
          plan_(plan),
          level_(level),
          stop_(stop),
          filter_(plan.rowBytes, plan.pixelBytes, static_cast<std::uint32_t>(image.width),
                  static_cast<std::uint32_t>(image.height)) {}

    bool Compress(std::size_t index, Band& band, Failure& failure);

    // The bytes that `rows` rows from `first` deflate to on their own, or
    // their filtered bytes when deflate cannot start: a sample of how well
    // the image compresses.
    std::uint64_t Sample(std::uint32_t first, std::uint32_t rows);

    // Every row filtered into `out`, which holds the plan's filtered bytes:
    // the input of a whole image's deflate.
    void FilterAll(std::uint8_t* out);

private:
    // Deflates all of the input, giving it new pieces of output while it
    // fills them; a flush is done when deflate has room left over.
    static bool Deflate(z_stream& stream, int flush, Band& band, Failure& failure);

    static bool Fail(Failure& failure, const char* what, int code, const z_stream& stream);

    // The row `y` in the file's layout, filtered over the row above, into
    // `out`. The row above is converted again when it is not the last one
    // converted, at a band's first row.
    void FilterRow(std::uint32_t y, std::uint8_t* out);

    // The band before ends its stream without closing it; this one goes on
    // with its last window of filtered bytes as the dictionary, as one
    // deflate would have gone on.
    bool Prime(z_stream& stream, std::uint32_t first, Failure& failure);

    zk_Image& image_;
    const BandPlan& plan_;
    int level_;
    const std::atomic<bool>* stop_;
    PngRowFilter filter_;
    std::vector<std::uint8_t> chunk_;
    std::vector<std::uint8_t> current_;
    std::vector<std::uint8_t> above_;
    std::int64_t converted_ = -1;  // the row in current_
};

}  // namespace zkimg
