/*
 * Turns a range of image rows into a piece of one long deflate stream that can be made apart from
 * the others. Compress primes a raw deflate with the rows before the band, then filters and
 * deflates the band chunk by chunk, while Deflate supplies output pieces. The row buffers and the
 * zlib input are members that the methods reuse, so one object serves one call at a time.
 */
#include "codecs/png/png_band_compressor.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "output/output_rows.h"

namespace zkimg {

Failure ZlibFailure(const char* what, int code, const z_stream& stream) {
    return Failure{"cannot write",
                   code == Z_MEM_ERROR ? E_OUTOFMEMORY : E_FAIL,
                   {std::string("zlib: ") + what + ": " +
                    (stream.msg != nullptr ? stream.msg : zError(code))}};
}

bool BandCompressor::Compress(std::size_t index, Band& band, Failure& failure) {
    // With 100 rows a band and a height of 250, index 2 covers rows 200 to 249, and it is the last
    // of 3 bands.
    const auto first = static_cast<std::uint32_t>(index * plan_.bandRows);
    const auto end =
        std::min<std::uint32_t>(first + plan_.bandRows, static_cast<std::uint32_t>(image_.height));
    const bool last = index + 1 == plan_.bandCount;
    // Each filtered row begins with one byte that names its filter.
    const std::size_t line = plan_.rowBytes + 1;
    band.filtered = static_cast<std::uint64_t>(end - first) * line;

    z_stream stream{};
    // Negative window bits ask zlib for raw deflate, with no header or checksum, so that bands can
    // follow one another in a single stream.
    int code =
        deflateInit2(&stream, level_, Z_DEFLATED, -plan_.windowBits, kMemLevel, plan_.strategy);
    if (code != Z_OK) return Fail(failure, "cannot start deflate", code, stream);
    // deflateEnd on every way out.
    const std::unique_ptr<z_stream, int (*)(z_streamp)> ends(&stream, deflateEnd);
    if (first > 0 && !Prime(stream, first, failure)) return false;

    // Chunks hold whole rows, and at least one even when a row is longer than kFilterChunkBytes.
    const std::size_t chunkRows = std::max<std::size_t>(1, kFilterChunkBytes / line);
    chunk_.resize(chunkRows * line);
    for (std::uint32_t y = first; y < end;) {
        if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) {
            failure = {"cannot write", E_FAIL, {"the band was dropped"}};
            return false;
        }
        const auto rows = static_cast<std::uint32_t>(std::min<std::size_t>(chunkRows, end - y));
        for (std::uint32_t r = 0; r < rows; ++r) FilterRow(y + r, chunk_.data() + r * line);
        const std::size_t bytes = rows * line;
        // The checksum runs over the filtered bytes, not the compressed ones; with the count in
        // `filtered` it can be combined with those of the other bands.
        band.adler = adler32(band.adler, chunk_.data(), static_cast<uInt>(bytes));
        y += rows;
        stream.next_in = chunk_.data();
        stream.avail_in = static_cast<uInt>(bytes);
        // A sync flush ends the band on a byte boundary without marking a final block, so the next
        // band's bytes can follow directly. Only the last band finishes the stream.
        const int flush = y < end ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
        if (!Deflate(stream, flush, band, failure)) return false;
    }
    band.lastSize = band.pieces.empty() ? 0 : kPieceBytes - stream.avail_out;
    return true;
}

std::uint64_t BandCompressor::Sample(std::uint32_t first, std::uint32_t rows) {
    const std::size_t line = plan_.rowBytes + 1;
    chunk_.resize(rows * line);
    for (std::uint32_t r = 0; r < rows; ++r) FilterRow(first + r, chunk_.data() + r * line);
    z_stream stream{};
    if (deflateInit2(&stream, level_, Z_DEFLATED, -plan_.windowBits, kMemLevel, plan_.strategy) !=
        Z_OK)
        return chunk_.size();
    // deflateBound gives room for the whole result, so a single call with Z_FINISH can complete
    // it.
    std::vector<std::uint8_t> out(deflateBound(&stream, static_cast<uLong>(chunk_.size())));
    stream.next_in = chunk_.data();
    stream.avail_in = static_cast<uInt>(chunk_.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const bool done = deflate(&stream, Z_FINISH) == Z_STREAM_END;
    const std::uint64_t size = done ? stream.total_out : chunk_.size();
    deflateEnd(&stream);
    return size;
}

void BandCompressor::FilterAll(std::uint8_t* out) {
    const std::size_t line = plan_.rowBytes + 1;
    const auto height = static_cast<std::uint32_t>(image_.height);
    for (std::uint32_t y = 0; y < height; ++y) FilterRow(y, out + y * line);
}

bool BandCompressor::Deflate(z_stream& stream, int flush, Band& band, Failure& failure) {
    for (;;) {
        // The zeroed stream starts with no room, so the first pass allocates the first piece.
        // Later, a full piece goes to the sink and is filled again, or stays while another is
        // added. The final piece is never sent to the sink here, even when full: it remains in
        // `pieces`, with its length in lastSize.
        if (stream.avail_out == 0) {
            if (band.sink && !band.pieces.empty()) {
                if (!band.sink(band.pieces.back().data(), kPieceBytes, failure)) return false;
            } else {
                band.pieces.emplace_back(kPieceBytes);
            }
            stream.next_out = band.pieces.back().data();
            stream.avail_out = static_cast<uInt>(kPieceBytes);
        }
        const int code = deflate(&stream, flush);
        if (code == Z_STREAM_END) return true;
        // Z_BUF_ERROR only means no progress was possible. It comes up when a flush ended exactly
        // as a piece filled: the next call has fresh room but nothing to write, and the check
        // below then ends the loop.
        if (code != Z_OK && code != Z_BUF_ERROR)
            return Fail(failure, "cannot deflate a band", code, stream);
        if (stream.avail_in == 0 && stream.avail_out != 0 && flush != Z_FINISH) return true;
    }
}

bool BandCompressor::Fail(Failure& failure, const char* what, int code, const z_stream& stream) {
    failure = ZlibFailure(what, code, stream);
    return false;
}

void BandCompressor::FilterRow(std::uint32_t y, std::uint8_t* out) {
    if (plan_.indices) {
        // Palette indices stay unfiltered, as libpng and Pillow write
        // them: a filtered index means nothing, and None deflates best.
        out[0] = 0;
        std::memcpy(out + 1, image_.GetRow(static_cast<std::int32_t>(y)), plan_.rowBytes);
        return;
    }
    current_.resize(plan_.rowBytes);
    above_.resize(plan_.rowBytes);
    // Going down row by row, current_ still holds row y - 1, so a swap saves converting it twice.
    // After Prime this is true of a band's first row as well.
    if (y > 0 && converted_ != static_cast<std::int64_t>(y) - 1)
        ConvertRowForOutput(image_, static_cast<std::int32_t>(y - 1), above_.data());
    else if (y > 0)
        std::swap(above_, current_);
    ConvertRowForOutput(image_, static_cast<std::int32_t>(y), current_.data());
    converted_ = y;
    filter_.Filter(current_.data(), y > 0 ? above_.data() : nullptr, out);
}

bool BandCompressor::Prime(z_stream& stream, std::uint32_t first, Failure& failure) {
    const std::size_t line = plan_.rowBytes + 1;
    const std::size_t dictionary = std::size_t{1} << plan_.windowBits;
    // Rounds up to whole rows, but takes no more than exist above the band. With a 32768-byte
    // window and 3001-byte lines that is 11 rows, 33011 bytes, of which the last 32768 are kept.
    const auto rows =
        static_cast<std::uint32_t>(std::min<std::size_t>(first, (dictionary + line - 1) / line));
    chunk_.resize(rows * line);
    for (std::uint32_t r = 0; r < rows; ++r) FilterRow(first - rows + r, chunk_.data() + r * line);
    const std::size_t keep = std::min(dictionary, chunk_.size());
    // zlib copies the dictionary into its window, so Compress may refill chunk_ afterwards.
    const int code = deflateSetDictionary(&stream, chunk_.data() + chunk_.size() - keep,
                                          static_cast<uInt>(keep));
    if (code == Z_OK) return true;
    failure = ZlibFailure("cannot prime a band", code, stream);
    return false;
}

}  // namespace zkimg
