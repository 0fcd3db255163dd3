#include "codecs/png/png_encoder.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "codecs/output_rows.h"
#include "codecs/png/band_runner.h"
#include "codecs/png/png_row_filter.h"
#include "codecs/png/whole_deflate.h"
#include "report/batch_report.h"

namespace zkimg {
namespace {

// libpng's defaults for filtered 8-bit rows.
constexpr int kMemLevel = 8;
constexpr int kMaxWindowBits = 15;
// Bands are cut one per thread, or as many per thread as keep each within
// this many filtered bytes, so a huge image holds a bounded part of its
// output at once.
constexpr std::uint64_t kMaxBandBytes = std::uint64_t{32} << 20;
// With libdeflate, the fewest threads that cut an image into bands.
constexpr unsigned kFewestBandThreads = 5;
// Rows are filtered into a buffer of about this size before deflate reads them.
constexpr std::size_t kFilterChunkBytes = std::size_t{256} << 10;
constexpr std::size_t kIdatBytes = std::size_t{1} << 20;
// A band's output grows by pieces of this size, so a small band holds little
// more than it compresses to.
constexpr std::size_t kPieceBytes = std::size_t{256} << 10;
// Bands per thread, as many as fit within the least band size: small bands
// keep every thread at work to the end, and when the image is still being
// loaded, those whose rows are complete go ahead while the top ones wait.
constexpr unsigned kBandsPerThread = 4;
// The memory deflate itself takes with these settings, as zlib documents it.
constexpr std::uint64_t kDeflateStateBytes =
    (std::uint64_t{1} << (kMaxWindowBits + 2)) + (std::uint64_t{1} << (kMemLevel + 9));

struct BandPlan;
void CutBands(BandPlan& plan, std::uint32_t height, std::uint64_t bands, unsigned threads);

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
            threads * kBandsPerThread * rounds,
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
    plan.window = std::min<std::size_t>(plan.bandCount, plan.threads * kBandsPerThread);
}

// The most a band's raw deflate takes, with the flush at its end: zlib's
// bound for stored blocks, the worst case, and a piece of slack.
std::uint64_t BandOutputBound(std::uint64_t filtered) {
    return filtered + ((filtered + 7) >> 3) + ((filtered + 63) >> 6) + (filtered >> 14) +
           kPieceBytes;
}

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

Failure ZlibFailure(const char* what, int code, const z_stream& stream) {
    return Failure{"cannot write",
                   code == Z_MEM_ERROR ? E_OUTOFMEMORY : E_FAIL,
                   {std::string("zlib: ") + what + ": " +
                    (stream.msg != nullptr ? stream.msg : zError(code))}};
}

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

    bool Compress(std::size_t index, Band& band, Failure& failure) {
        const auto first = static_cast<std::uint32_t>(index * plan_.bandRows);
        const auto end = std::min<std::uint32_t>(first + plan_.bandRows,
                                                 static_cast<std::uint32_t>(image_.height));
        const bool last = index + 1 == plan_.bandCount;
        const std::size_t line = plan_.rowBytes + 1;
        band.filtered = static_cast<std::uint64_t>(end - first) * line;

        z_stream stream{};
        int code =
            deflateInit2(&stream, level_, Z_DEFLATED, -plan_.windowBits, kMemLevel, plan_.strategy);
        if (code != Z_OK) return Fail(failure, "cannot start deflate", code, stream);
        // deflateEnd on every way out.
        const std::unique_ptr<z_stream, int (*)(z_streamp)> ends(&stream, deflateEnd);
        if (first > 0 && !Prime(stream, first, failure)) return false;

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
            band.adler = adler32(band.adler, chunk_.data(), static_cast<uInt>(bytes));
            y += rows;
            stream.next_in = chunk_.data();
            stream.avail_in = static_cast<uInt>(bytes);
            const int flush = y < end ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
            if (!Deflate(stream, flush, band, failure)) return false;
        }
        band.lastSize = band.pieces.empty() ? 0 : kPieceBytes - stream.avail_out;
        return true;
    }

    // The bytes that `rows` rows from `first` deflate to on their own, or
    // their filtered bytes when deflate cannot start: a sample of how well
    // the image compresses.
    std::uint64_t Sample(std::uint32_t first, std::uint32_t rows) {
        const std::size_t line = plan_.rowBytes + 1;
        chunk_.resize(rows * line);
        for (std::uint32_t r = 0; r < rows; ++r) FilterRow(first + r, chunk_.data() + r * line);
        z_stream stream{};
        if (deflateInit2(&stream, level_, Z_DEFLATED, -plan_.windowBits, kMemLevel,
                         plan_.strategy) != Z_OK)
            return chunk_.size();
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

    // Every row filtered into `out`, which holds the plan's filtered bytes:
    // the input of a whole image's deflate.
    void FilterAll(std::uint8_t* out) {
        const std::size_t line = plan_.rowBytes + 1;
        const auto height = static_cast<std::uint32_t>(image_.height);
        for (std::uint32_t y = 0; y < height; ++y) FilterRow(y, out + y * line);
    }

private:
    // Deflates all of the input, giving it new pieces of output while it
    // fills them; a flush is done when deflate has room left over.
    static bool Deflate(z_stream& stream, int flush, Band& band, Failure& failure) {
        for (;;) {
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
            if (code != Z_OK && code != Z_BUF_ERROR)
                return Fail(failure, "cannot deflate a band", code, stream);
            if (stream.avail_in == 0 && stream.avail_out != 0 && flush != Z_FINISH) return true;
        }
    }

    static bool Fail(Failure& failure, const char* what, int code, const z_stream& stream) {
        failure = ZlibFailure(what, code, stream);
        return false;
    }

    // The row `y` in the file's layout, filtered over the row above, into
    // `out`. The row above is converted again when it is not the last one
    // converted, at a band's first row.
    void FilterRow(std::uint32_t y, std::uint8_t* out) {
        if (plan_.indices) {
            // Palette indices stay unfiltered, as libpng and Pillow write
            // them: a filtered index means nothing, and None deflates best.
            out[0] = 0;
            std::memcpy(out + 1, image_.GetRow(static_cast<std::int32_t>(y)), plan_.rowBytes);
            return;
        }
        current_.resize(plan_.rowBytes);
        above_.resize(plan_.rowBytes);
        if (y > 0 && converted_ != static_cast<std::int64_t>(y) - 1)
            ConvertRowForOutput(image_, static_cast<std::int32_t>(y - 1), above_.data());
        else if (y > 0)
            std::swap(above_, current_);
        ConvertRowForOutput(image_, static_cast<std::int32_t>(y), current_.data());
        converted_ = y;
        filter_.Filter(current_.data(), y > 0 ? above_.data() : nullptr, out);
    }

    // The band before ends its stream without closing it; this one goes on
    // with its last window of filtered bytes as the dictionary, as one
    // deflate would have gone on.
    bool Prime(z_stream& stream, std::uint32_t first, Failure& failure) {
        const std::size_t line = plan_.rowBytes + 1;
        const std::size_t dictionary = std::size_t{1} << plan_.windowBits;
        const auto rows = static_cast<std::uint32_t>(
            std::min<std::size_t>(first, (dictionary + line - 1) / line));
        chunk_.resize(rows * line);
        for (std::uint32_t r = 0; r < rows; ++r)
            FilterRow(first - rows + r, chunk_.data() + r * line);
        const std::size_t keep = std::min(dictionary, chunk_.size());
        const int code = deflateSetDictionary(&stream, chunk_.data() + chunk_.size() - keep,
                                              static_cast<uInt>(keep));
        if (code == Z_OK) return true;
        failure = ZlibFailure("cannot prime a band", code, stream);
        return false;
    }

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

// Each cut between bands costs about this many bytes: the block deflate was
// building ends, the flush adds an empty stored block, and the next band
// begins a block with trees of its own.
constexpr std::uint64_t kBytesPerCut = 24;
// The most the cuts may add to the output: a twentieth of a per cent.
constexpr std::uint64_t kCutShare = 2000;
constexpr int kSamples = 8;
constexpr std::size_t kSampleBytes = std::size_t{32} << 10;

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

void PutU32BE(std::uint8_t* out, std::uint32_t value) {
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
}

// The file's chunks: IDAT data gathers into chunks of up to kIdatBytes.
class ChunkWriter {
public:
    explicit ChunkWriter(std::FILE* file) : file_(file) { idat_.reserve(kIdatBytes); }

    bool Signature() {
        static const std::uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
        return Put(kSignature, sizeof kSignature);
    }

    bool Chunk(const char type[4], const std::uint8_t* data, std::size_t size) {
        std::uint8_t head[8];
        PutU32BE(head, static_cast<std::uint32_t>(size));
        std::memcpy(head + 4, type, 4);
        uLong crc = crc32(0, head + 4, 4);
        if (size != 0) crc = crc32(crc, data, static_cast<uInt>(size));
        std::uint8_t tail[4];
        PutU32BE(tail, static_cast<std::uint32_t>(crc));
        return Put(head, 8) && (size == 0 || Put(data, size)) && Put(tail, 4);
    }

    bool Idat(const std::uint8_t* data, std::size_t size) {
        while (size != 0) {
            const std::size_t room = std::min(size, kIdatBytes - idat_.size());
            idat_.insert(idat_.end(), data, data + room);
            data += room;
            size -= room;
            if (idat_.size() == kIdatBytes && !FlushIdat()) return false;
        }
        return true;
    }

    bool FlushIdat() {
        if (idat_.empty()) return true;
        const bool written = Chunk("IDAT", idat_.data(), idat_.size());
        idat_.clear();
        return written;
    }

    int Error() const { return error_; }

private:
    bool Put(const std::uint8_t* data, std::size_t size) {
        if (std::fwrite(data, 1, size, file_) == size) return true;
        error_ = errno != 0 ? errno : EIO;
        return false;
    }

    std::FILE* file_;
    std::vector<std::uint8_t> idat_;
    int error_ = 0;
};

// The two bytes before the deflate data, as zlib writes them and libpng then
// narrows them: the window it tells is the smallest that holds the data.
void ZlibHeader(const BandPlan& plan, int level, std::uint8_t out[2]) {
    unsigned windowInfo = static_cast<unsigned>(plan.windowBits - 8);
    if (plan.filtered <= 16384) {
        std::uint64_t half = std::uint64_t{1} << (windowInfo + 7);
        while (windowInfo > 0 && plan.filtered <= half) {
            half >>= 1;
            --windowInfo;
        }
    }
    unsigned header = (Z_DEFLATED + (windowInfo << 4)) << 8;
    const unsigned levelFlags = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    header |= levelFlags << 6;
    header += 31 - (header % 31);
    out[0] = static_cast<std::uint8_t>(header >> 8);
    out[1] = static_cast<std::uint8_t>(header);
}

Failure WriteFailure(const ChunkWriter& writer) {
    return Failure{"cannot write", E_FAIL, {std::strerror(writer.Error())}};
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
    return plan.filtered + WholeDeflateBytes(plan.filtered, level, plan.indices) + 4 * line;
}

// The least the encoder can work in: its bands one at a time.
std::uint64_t SmallestWorkingSet(BandPlan plan) {
    plan.window = 1;
    return HeldBandBytes(plan);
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

bool WriteHeaderChunks(ChunkWriter& writer, zk_Image& image, std::uint32_t channels) {
    std::uint8_t header[13];
    PutU32BE(header, static_cast<std::uint32_t>(image.width));
    PutU32BE(header + 4, static_cast<std::uint32_t>(image.height));
    header[8] = 8;  // bits a channel
    header[9] = image.format == Indexed8 ? 3 : channels == 1 ? 0 : channels == 3 ? 2 : 6;
    header[10] = header[11] = header[12] = 0;  // deflate, adaptive filters, no interlace
    if (!writer.Chunk("IHDR", header, sizeof header)) return false;
    if (image.format != Indexed8) return true;
    // The palette up to the highest index the pixels use; its entries have
    // no alpha, so there is no tRNS.
    std::uint8_t highest = 0;
    const auto width = static_cast<std::size_t>(image.width);
    for (std::int32_t y = 0; y < image.height && highest < 255; ++y) {
        const std::uint8_t* row = image.GetRow(y);
        highest = std::max(highest, *std::max_element(row, row + width));
    }
    const std::size_t entries = std::size_t{highest} + 1;
    std::vector<std::uint8_t> palette(3 * entries);
    for (std::size_t i = 0; i < entries; ++i)
        std::memcpy(&palette[3 * i], image.palette + 4 * i + 1, 3);
    return writer.Chunk("PLTE", palette.data(), palette.size());
}

bool EndFile(ChunkWriter& writer, Failure& failure) {
    if (writer.FlushIdat() && writer.Chunk("IEND", nullptr, 0)) return true;
    failure = WriteFailure(writer);
    return false;
}

// libdeflate's stream is kept unless the image deflates more than this many
// times over: there zlib's longer matches win by a few per cent (a flat
// picture, slopes), and zlib is fast on such rows, so it writes them.
constexpr std::uint64_t kWholeDeflateRatio = 100;

// Every row filtered into one buffer and deflated in one call, header and
// check included, into `stream`; empty when zlib is to write this image.
bool DeflateWholeImage(zk_Image& image, const BandPlan& plan, int level,
                       std::vector<std::uint8_t>& stream, Failure& failure) {
    std::vector<std::uint8_t> filtered(static_cast<std::size_t>(plan.filtered));
    BandCompressor(image, plan, level).FilterAll(filtered.data());
    if (!DeflateWhole(filtered.data(), filtered.size(), level, plan.indices, stream, failure))
        return false;
    if (level != 0 && stream.size() * kWholeDeflateRatio < filtered.size()) stream = {};
    return true;
}

}  // namespace

// The bands made during a load, and the threads that make them. The fields
// the loading thread alone sets (active, loading, plan, helpers) are written
// only while no helper runs; the rest is the mutex's.
struct PngBandsDuringLoad::Work {
    enum class State { Free, Running, Done, Failed };

    Work(zk_Image& forImage, const PngEncoding& forEncoding, MemoryHold& forPixels)
        : image(forImage), encoding(forEncoding), pixels(forPixels) {
        encoding.early = nullptr;
    }
    ~Work() { Stop(); }

    // Plans the bands for an image of this format and size and starts them,
    // when EncodePng would cut it into bands and every band can be held at
    // once.
    void Start(std::int32_t format, std::int32_t width, std::int32_t height) {
        loader = std::this_thread::get_id();
        loading = true;
        const std::uint32_t channels = PngChannels(format);
        if (static_cast<std::uint64_t>(width) * channels >= (std::uint64_t{1} << 30)) return;
        ThreadBudget* budget = encoding.threads;
        if (budget == nullptr || budget->Total() < 2) return;
        plan = PlanBands(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                         channels, format == Indexed8, budget->Total(), encoding.minBandBytes);
        // Bands one at a time, or more than are held at once: the top one
        // would hold back every other, so nothing is started early.
        if (plan.bandCount < 2 || plan.window != plan.bandCount) return;
        level = std::clamp(encoding.level, 0, 9);
        pixels.Resize(static_cast<std::uint64_t>(width) * BytesPerPixel(format) *
                      static_cast<std::uint64_t>(height));
        memory = MemoryHold::TryToHold(encoding.memory, HeldBandBytes(plan));
        if (!memory.Active() && encoding.memory != nullptr) return;
        taken.emplace(*budget, static_cast<unsigned>(plan.window - 1));
        if (taken->Count() == 0) {
            Release();
            return;
        }
        states.assign(plan.bandCount, State::Free);
        bands.assign(plan.bandCount, Band{});
        failures.assign(plan.bandCount, Failure{});
        top = 0;
        bottomEnd = plan.bandCount;
        lowest.store(height);
        stop.store(false);
        helpers.reserve(taken->Count());
        active = true;
        for (unsigned i = 0; i < taken->Count(); ++i) {
            try {
                helpers.emplace_back([this] { Help(); });
            } catch (const std::system_error&) {
                break;  // fewer threads: the rest are made after the load
            }
        }
    }

    // The lowest row band `index` reads: the first of the rows that prime
    // it, or the row above that, which filters it.
    std::int64_t LowestRead(std::size_t index) const {
        const std::uint64_t first = static_cast<std::uint64_t>(index) * plan.bandRows;
        if (first == 0) return 0;
        const std::uint64_t line = static_cast<std::uint64_t>(plan.rowBytes) + 1;
        const std::uint64_t dictionary = std::uint64_t{1} << plan.windowBits;
        const std::uint64_t primeRows = std::min(first, (dictionary + line - 1) / line);
        std::uint64_t lowestRow = first - primeRows;
        if (!plan.indices && lowestRow > 0) --lowestRow;
        return static_cast<std::int64_t>(lowestRow);
    }

    // With the mutex held: every row band `index` reads is complete. When
    // not, the loader is asked to wake the helpers once it is.
    bool Ready(std::size_t index) {
        if (loadEnded) return true;
        const std::int64_t need = LowestRead(index);
        wakeBelow.store(std::max(wakeBelow.load(), need));
        return lowest.load() < need;
    }

    // A helper: the lowest free band whose rows are complete, one after
    // another, until none is left.
    void Help() noexcept {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock,
                         [&] { return stop.load() || top >= bottomEnd || Ready(bottomEnd - 1); });
            if (stop.load() || top >= bottomEnd) return;
            const std::size_t index = --bottomEnd;
            states[index] = State::Running;
            lock.unlock();
            Band band;
            Failure why;
            const bool made = Make(index, band, why, &stop);
            lock.lock();
            if (made) {
                bands[index] = std::move(band);
                states[index] = State::Done;
            } else {
                failures[index] = std::move(why);
                states[index] = State::Failed;
            }
            changed.notify_all();
        }
    }

    bool Make(std::size_t index, Band& band, Failure& why,
              const std::atomic<bool>* stopIf) noexcept {
        try {
            return BandCompressor(image, plan, level, stopIf).Compress(index, band, why);
        } catch (const std::bad_alloc&) {
            why = Failure{"cannot write", E_OUTOFMEMORY, {"no memory for a band of the image"}};
        } catch (const std::exception& error) {
            why = Failure{"cannot write", E_FAIL, {error.what()}};
        }
        return false;
    }

    // After the load: band `index`, made by a helper (waited for while one
    // makes it) or here.
    bool Take(std::size_t index, Band& band, Failure& why) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return states[index] != State::Running; });
        switch (states[index]) {
        case State::Done:
            band = std::move(bands[index]);
            bands[index] = Band{};
            return true;
        case State::Failed: why = failures[index]; return false;
        case State::Free: break;
        case State::Running: return false;  // not reached
        }
        // Bands are taken from the top; the helpers take them from the bottom.
        states[index] = State::Running;
        if (index == top) ++top;
        lock.unlock();
        const bool made = Make(index, band, why, nullptr);
        lock.lock();
        states[index] = made ? State::Done : State::Failed;
        changed.notify_all();
        return made;
    }

    void Entered(std::int32_t row) {
        // GetRow from the encoder's own threads, or once the load is over,
        // tells nothing of the load.
        if (std::this_thread::get_id() != loader || !active || !loading) return;
        const std::int64_t seen = lowest.load();
        if (row == seen) return;
        if (row > seen) {
            Stop();  // a row entered again may change rows a band has read
            return;
        }
        lowest.store(row);
        if (row < wakeBelow.load()) {
            const std::lock_guard lock(mutex);
            wakeBelow.store(-1);
            changed.notify_all();
        }
    }

    void Ended(bool loaded) {
        loading = false;
        if (!active) return;
        if (!loaded) {
            Stop();
            return;
        }
        const std::lock_guard lock(mutex);
        loadEnded = true;
        changed.notify_all();
    }

    // Whether EncodePng's `finalPlan` for `forImage` is the one the bands
    // were made for.
    bool Serves(const zk_Image& forImage, const BandPlan& finalPlan, int finalLevel) const {
        return active && loadEnded && &forImage == &image &&
               finalPlan.bandCount == plan.bandCount && finalPlan.bandRows == plan.bandRows &&
               finalPlan.window == plan.window && finalPlan.rowBytes == plan.rowBytes &&
               finalPlan.windowBits == plan.windowBits && finalPlan.strategy == plan.strategy &&
               finalPlan.indices == plan.indices && finalLevel == level;
    }

    // Drops every band; the helpers have ended when it returns.
    void Stop() {
        if (!active) return;
        {
            const std::lock_guard lock(mutex);
            stop.store(true);
            changed.notify_all();
        }
        helpers.clear();  // joined
        active = false;
        Release();
    }

    void Release() {
        bands.clear();
        failures.clear();
        states.clear();
        memory.Reset();
        taken.reset();
    }

    zk_Image& image;
    PngEncoding encoding;
    MemoryHold& pixels;

    // The loading thread's own.
    std::thread::id loader;
    bool active = false;   // bands are being made
    bool loading = false;  // between Create and the load's end
    BandPlan plan;
    int level = kDefaultPngLevel;
    MemoryHold memory;
    std::optional<ThreadsTaken> taken;
    std::vector<std::jthread> helpers;

    std::atomic<bool> stop{false};
    // The lowest row the load has entered: every row below it in the
    // picture (a higher number) is complete.
    std::atomic<std::int64_t> lowest{0};
    // The loader wakes the helpers once it enters a row below this one.
    std::atomic<std::int64_t> wakeBelow{-1};
    std::mutex mutex;
    std::condition_variable changed;
    bool loadEnded = false;
    std::size_t top = 0;  // bands from top to bottomEnd are free
    std::size_t bottomEnd = 0;
    std::vector<State> states;
    std::vector<Band> bands;
    std::vector<Failure> failures;
};

PngBandsDuringLoad::PngBandsDuringLoad(zk_Image& image, const PngEncoding& encoding,
                                       MemoryHold& pixels)
    : work_(std::make_unique<Work>(image, encoding, pixels)) {}

PngBandsDuringLoad::~PngBandsDuringLoad() = default;

void PngBandsDuringLoad::BeforeCreate(std::int32_t format, std::int32_t width,
                                      std::int32_t height) noexcept {
    Work& work = *work_;
    // A second Create replaces the rows the bands read: none is kept.
    if (work.loading) {
        work.Stop();
        return;
    }
    try {
        work.Start(format, width, height);
    } catch (...) {
        work.Stop();  // plain encoding after the load
        work.Release();
    }
}

void PngBandsDuringLoad::RowEntered(std::int32_t row) noexcept { work_->Entered(row); }

void PngBandsDuringLoad::BeforeFlip() noexcept {
    // Every band made so far holds rows upside down: all are made again
    // after the load.
    work_->Stop();
}

void PngBandsDuringLoad::LoadEnded(bool loaded) noexcept { work_->Ended(loaded); }

bool PngBandsDuringLoad::Active() const { return work_->active; }

std::size_t PngBandsDuringLoad::Bands() const { return work_->active ? work_->plan.bandCount : 0; }

std::size_t PngBandsDuringLoad::BandsMade() {
    Work& work = *work_;
    const std::lock_guard lock(work.mutex);
    return static_cast<std::size_t>(
        std::count(work.states.begin(), work.states.end(), Work::State::Done));
}

bool EncodePng(zk_Image& image, std::FILE* file, const PngEncoding& encoding, Failure& failure) {
    const bool indices = image.format == Indexed8;
    const std::uint32_t channels = PngChannels(image.format);
    const auto width = static_cast<std::uint32_t>(image.width);
    const auto height = static_cast<std::uint32_t>(image.height);
    const int level = std::clamp(encoding.level, 0, 9);
    // Each row is given to zlib in one piece.
    if (static_cast<std::uint64_t>(width) * channels >= (std::uint64_t{1} << 30)) {
        failure = {"cannot write", E_INVALIDARG, {"PNG rows of 1 GiB or more are not written"}};
        return false;
    }
    ThreadBudget single(1);
    ThreadBudget& budget = encoding.threads != nullptr ? *encoding.threads : single;
    BandPlan plan =
        PlanBands(width, height, channels, indices, budget.Total(), encoding.minBandBytes);
    LimitCutsToTheOutput(plan, image, level, budget.Total());
    PngBandsDuringLoad::Work* early =
        encoding.early != nullptr ? &encoding.early->Internals() : nullptr;
    if (early != nullptr && !early->Serves(image, plan, level)) {
        early->Stop();  // before anything else is held
        early = nullptr;
    }
    if (!FitsTheBudget(image, plan, encoding.memory, failure)) return false;

    ChunkWriter writer(file);
    if (!writer.Signature() || !WriteHeaderChunks(writer, image, channels)) {
        failure = WriteFailure(writer);
        return false;
    }
    // One thread writes the whole stream: libdeflate does it in one call,
    // when its buffers fit beside what the run holds now.
    if (plan.bandCount == 1 && HaveWholeDeflate()) {
        MemoryHold wholeMemory = MemoryHold::TryToHold(encoding.memory, WholeBytes(plan, level));
        if (wholeMemory.Active() || encoding.memory == nullptr) {
            std::vector<std::uint8_t> stream;
            if (!DeflateWholeImage(image, plan, level, stream, failure)) return false;
            if (!stream.empty()) {
                if (!writer.Idat(stream.data(), stream.size())) {
                    failure = WriteFailure(writer);
                    return false;
                }
                return EndFile(writer, failure);
            }
        }
    }

    std::uint8_t zlibHeader[2];
    ZlibHeader(plan, level, zlibHeader);
    if (!writer.Idat(zlibHeader, 2)) {
        failure = WriteFailure(writer);
        return false;
    }
    uLong adler = 1;
    const auto deliver = [&](Band& band, Failure& why) {
        adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.filtered));
        for (std::size_t i = 0; i < band.pieces.size(); ++i) {
            const std::size_t size = i + 1 < band.pieces.size() ? kPieceBytes : band.lastSize;
            if (!writer.Idat(band.pieces[i].data(), size)) {
                why = WriteFailure(writer);
                return false;
            }
            band.pieces[i] = {};  // written: its memory goes back at once
        }
        return true;
    };
    const auto make = [&](std::size_t index, Band& band, Failure& why) {
        if (plan.window == 1) {
            band.sink = [&writer](const std::uint8_t* data, std::size_t size, Failure& failed) {
                if (writer.Idat(data, size)) return true;
                failed = WriteFailure(writer);
                return false;
            };
        }
        if (early != nullptr) return early->Take(index, band, why);
        return BandCompressor(image, plan, level).Compress(index, band, why);
    };
    // The caller holds the image already, so the bands never wait for room:
    // when those in flight do not fit now, they are made one at a time, which
    // holds the least and writes the same bytes.
    // Bands made during the load hold their memory and threads already.
    MemoryHold bandMemory;
    if (early == nullptr) {
        bandMemory = MemoryHold::TryToHold(encoding.memory, HeldBandBytes(plan));
        if (!bandMemory.Active() && encoding.memory != nullptr) {
            plan.window = 1;
            bandMemory = MemoryHold::Charged(encoding.memory, HeldBandBytes(plan));
        }
    }
    const ThreadsTaken helpers(budget,
                               early != nullptr ? 0 : static_cast<unsigned>(plan.window - 1));
    BandRunner<Band> runner(plan.bandCount, plan.window, make, deliver);
    if (!runner.Run(helpers.Count(), failure)) return false;

    std::uint8_t check[4];
    PutU32BE(check, static_cast<std::uint32_t>(adler));
    if (!writer.Idat(check, 4)) {
        failure = WriteFailure(writer);
        return false;
    }
    return EndFile(writer, failure);
}

std::uint64_t PngBandBytes(std::uint32_t width, std::uint32_t height, std::uint32_t channels,
                           unsigned threads) {
    return HeldBandBytes(
        PlanBands(width, height, channels, false, threads, PngEncoding{}.minBandBytes));
}

}  // namespace zkimg
