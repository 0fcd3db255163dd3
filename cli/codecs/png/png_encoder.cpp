#include "codecs/png/png_encoder.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "basics/ordered_job_runner.h"
#include "codecs/png/png_band_compressor.h"
#include "codecs/png/png_band_plan.h"
#include "codecs/png/png_bands_during_load.h"
#include "codecs/png/whole_deflate.h"
#include "output/output_rows.h"

namespace zkimg {
namespace {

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

// The filtered rows deflated by zlib at `level` as one zlib stream (libpng's
// very stream), into `out` only when it is shorter than `shorterThan` bytes;
// false when it is not, or when zlib cannot start.
bool DeflateWithZlib(const std::vector<std::uint8_t>& filtered, const BandPlan& plan, int level,
                     std::size_t shorterThan, std::vector<std::uint8_t>& out) {
    if (shorterThan < 2) return false;
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, plan.windowBits, kMemLevel, plan.strategy) != Z_OK)
        return false;
    const std::unique_ptr<z_stream, int (*)(z_streamp)> ends(&stream, deflateEnd);
    out.resize(shorterThan - 1);
    stream.next_out = out.data();
    stream.avail_out =
        static_cast<uInt>(std::min<std::size_t>(out.size(), std::numeric_limits<uInt>::max()));
    const std::uint8_t* next = filtered.data();
    std::size_t left = filtered.size();
    // Fed in pieces that fit zlib's counts; an output that fills the room
    // given is no shorter, and zlib stops there.
    int code = Z_OK;
    do {
        const auto piece =
            static_cast<uInt>(std::min<std::size_t>(left, std::numeric_limits<uInt>::max()));
        stream.next_in = const_cast<std::uint8_t*>(next);
        stream.avail_in = piece;
        left -= piece;
        next += piece;
        code = deflate(&stream, left == 0 ? Z_FINISH : Z_NO_FLUSH);
    } while (code == Z_OK && left > 0 && stream.avail_out > 0);
    if (code != Z_STREAM_END) return false;
    out.resize(stream.total_out);
    return true;
}

// Every row filtered into one buffer and deflated in one call, header and
// check included, into `stream` (at the level the rows' sample chooses);
// for a small image, or rows that deflate a hundredfold, zlib's stream
// instead when it is shorter.
bool DeflateWholeImage(zk_Image& image, const BandPlan& plan, int level,
                       std::vector<std::uint8_t>& stream, Failure& failure) {
    std::vector<std::uint8_t> filtered(static_cast<std::size_t>(plan.filtered));
    BandCompressor(image, plan, level).FilterAll(filtered.data());
    // A flat picture: zlib alone, whose stream would be kept anyway; it is
    // left to libdeflate as below when it writes more than a hundredth of the
    // rows after all.
    if (level != 0 && SamplesDeflateAHundredfold(filtered.data(), filtered.size()) &&
        DeflateWithZlib(filtered, plan, level,
                        static_cast<std::size_t>(filtered.size() / kCheckedRatio), stream)) {
        return true;
    }
    if (!DeflateWhole(filtered.data(), filtered.size(), level, plan.indices, stream, failure))
        return false;
    if (level != 0 && (stream.size() * kCheckedRatio < filtered.size() ||
                       filtered.size() <= kAlwaysCheckedBytes)) {
        std::vector<std::uint8_t> zlibs;
        if (DeflateWithZlib(filtered, plan, level, stream.size(), zlibs)) stream.swap(zlibs);
    }
    return true;
}

}  // namespace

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
    PngBandsDuringLoad* early = encoding.early;
    if (early != nullptr && !early->Serves(image, plan, level)) {
        early->Drop();  // before anything else is held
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
            if (!writer.Idat(stream.data(), stream.size())) {
                failure = WriteFailure(writer);
                return false;
            }
            return EndFile(writer, failure);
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
    OrderedJobRunner<Band> runner(plan.bandCount, plan.window, make, deliver);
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
