#include "codecs/png/png_decoder.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "codecs/png/png_header.h"
#include "codecs/png/png_row_converter.h"
#include "codecs/png/png_unfilter.h"
#include "zkcore/image.h"

#ifdef ZK_HAVE_LIBDEFLATE
#include <libdeflate.h>
#include <sys/mman.h>
#include <zlib.h>

#include <stop_token>
#include <system_error>
#include <thread>
#endif

namespace zkimg {

#ifndef ZK_HAVE_LIBDEFLATE

bool PngDecoderAvailable() { return false; }

PngDecoding DecodePngAtOnce(const PngDecodeRequest&, Ref<zk_Image>&, HRESULT&) {
    return PngDecoding::LeftToLibpng;
}

#else

using png::Colours;
using png::Crc32Matches;
using png::Header;
using png::HostFormat;
using png::kGrey;
using png::kGreyAlpha;
using png::kPalette;
using png::kRgb;
using png::kRgba;
using png::Pass;
using png::PassesOf;
using png::ReadHeader;
using png::RowConverter;
using png::TakeTransparency;
using png::U32BE;

namespace {

// Image data is read from the file in pieces of this size, so that a chunk
// claiming more than the file holds never allocates what it claims.
constexpr std::size_t kReadPiece = std::size_t{1} << 20;

// The stream's bytes, read exactly.
class ChunkReader {
public:
    explicit ChunkReader(zk_Stream& input) : input_(input) {}

    bool Read(std::uint8_t* data, std::size_t length) {
        while (length != 0) {
            const auto piece = static_cast<std::uint32_t>(std::min(length, kReadPiece));
            std::uint32_t got = 0;
            if (ZK_FAILED(input_.Read(data, piece, &got)) || got != piece) return false;
            data += piece;
            length -= piece;
        }
        return true;
    }

    bool Skip(std::uint32_t length) {
        // In two steps: a chunk's length fills 31 bits, and the CRC follows it.
        std::uint32_t position = 0;
        return ZK_SUCCEEDED(
                   input_.Seek(static_cast<std::int32_t>(length), ZK_SEEK_CUR, &position)) &&
               ZK_SUCCEEDED(input_.Seek(4, ZK_SEEK_CUR, &position));
    }

private:
    zk_Stream& input_;
};

// Makes the system back `length` bytes at `data` with memory now, without
// changing them, so that whoever writes them later does not stop at each
// new page. On virtual machines that give memory back to their host a
// fresh page can cost more than writing it; a helper thread takes that
// cost while the file is read.
void Prefault(std::uint8_t* data, std::size_t length) {
#ifdef MADV_POPULATE_WRITE
    // The whole pages inside the range: madvise takes no part of a page.
    const std::uintptr_t kPage = 4096;
    const auto address = reinterpret_cast<std::uintptr_t>(data);
    const std::size_t skip =
        static_cast<std::size_t>((kPage - (address & (kPage - 1))) & (kPage - 1));
    if (length <= skip) return;
    const std::size_t whole = (length - skip) & ~static_cast<std::size_t>(kPage - 1);
    if (whole != 0) madvise(data + skip, whole, MADV_POPULATE_WRITE);
#else
    (void)data;
    (void)length;
#endif
}

// Ranges of memory cut into pieces that helper threads back, each piece
// taken once, in order, until the last or until a helper is stopped: data
// that turns out short or damaged is left at once, with little memory
// backed for it.
class PrefaultPieces {
public:
    explicit PrefaultPieces(std::vector<std::span<std::uint8_t> > ranges)
        : ranges_(std::move(ranges)) {
        for (const auto& range : ranges_) count_ += (range.size() + kPiece - 1) / kPiece;
    }

    void Run(const std::stop_token& stop) {
        while (!stop.stop_requested()) {
            std::size_t piece = next_.fetch_add(1, std::memory_order_relaxed);
            if (piece >= count_) return;
            for (const auto& range : ranges_) {
                const std::size_t pieces = (range.size() + kPiece - 1) / kPiece;
                if (piece < pieces) {
                    const std::size_t at = piece * kPiece;
                    Prefault(range.data() + at, std::min(kPiece, range.size() - at));
                    break;
                }
                piece -= pieces;
            }
        }
    }

private:
    static constexpr std::size_t kPiece = std::size_t{8} << 20;
    std::vector<std::span<std::uint8_t> > ranges_;
    std::size_t count_ = 0;
    std::atomic<std::size_t> next_{0};
};

// A large buffer straight from the system, uninitialised until written.
class PageBuffer {
public:
    PageBuffer() = default;
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;
    ~PageBuffer() { Free(); }

    bool Allocate(std::size_t size) {
        Free();
        if (size == 0) return true;
        void* pages =
            mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED) return false;
#ifdef MADV_HUGEPAGE
        // Backed in huge pages where the system allows: a fault per 2 MiB,
        // not per 4 KiB, when it is first written. A hint only.
        madvise(pages, size, MADV_HUGEPAGE);
#endif
        data_ = static_cast<std::uint8_t*>(pages);
        size_ = size;
        return true;
    }
    void Free() {
        if (data_ != nullptr) munmap(data_, size_);
        data_ = nullptr;
        size_ = 0;
    }
    std::uint8_t* Data() const { return data_; }
    std::size_t Size() const { return size_; }

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

bool IsLetter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

struct Decompressor {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    Decompressor() = default;
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;
    ~Decompressor() { libdeflate_free_decompressor(d); }
};

// The zlib header libpng takes: deflate, a window of 32 KiB at most, no
// preset dictionary, a correct check.
bool ZlibHeaderIsPlain(const std::uint8_t* bytes) {
    return (bytes[0] & 0x0F) == 8 && (bytes[0] >> 4) <= 7 && (bytes[1] & 0x20) == 0 &&
           ((bytes[0] << 8) | bytes[1]) % 31 == 0;
}

// Visits every row of `raw`, pass after pass: `visit(pass, r, row)` with
// `row` at the row's filter-type byte; stops at the first false.
template <typename Visit>
bool ForEachRow(const Header& header, const std::vector<Pass>& passes, std::uint8_t* raw,
                Visit&& visit) {
    for (const Pass& pass : passes) {
        const auto length = static_cast<std::size_t>(header.RowBytes(pass.width));
        for (std::uint64_t r = 0; r < pass.height; ++r, raw += 1 + length) {
            if (!visit(pass, r, raw, length)) return false;
        }
    }
    return true;
}

// Unfilters the rows of `raw` in place and converts them into `image`: on
// this thread alone, or with a helper converting the rows this thread has
// unfiltered, right behind it. False, whatever is in the image, for a
// filter type or palette index libpng is left to judge.
bool ConvertRows(const Header& header, const std::vector<Pass>& passes,
                 const RowConverter& converter, std::uint8_t* raw, zk_Image& image,
                 bool withHelper) {
    const auto outBytes = static_cast<std::size_t>(BytesPerPixel(converter.Format()));
    const std::size_t pixelBytes = header.PixelBytes();
    const auto convert = [&](const Pass& pass, std::uint64_t r, const std::uint8_t* row) {
        const auto y = static_cast<std::int32_t>(pass.y0 + r * pass.dy);
        std::uint8_t* out = image.GetRow(y) + pass.x0 * outBytes;
        return converter.Convert(row + 1, static_cast<std::size_t>(pass.width), out,
                                 pass.dx * outBytes);
    };
    const std::uint8_t* previous = nullptr;
    const Pass* previousPass = nullptr;
    const auto unfilter = [&](const Pass& pass, std::uint8_t* row, std::size_t length) {
        if (previousPass != &pass) previous = nullptr;  // a pass starts afresh
        previousPass = &pass;
        const bool unfiltered = UnfilterRow(row[0], row + 1, previous, length, pixelBytes);
        previous = row + 1;
        return unfiltered;
    };
    const auto alone = [&] {
        return ForEachRow(
            header, passes, raw,
            [&](const Pass& pass, std::uint64_t r, std::uint8_t* row, std::size_t length) {
                return unfilter(pass, row, length) && convert(pass, r, row);
            });
    };
    if (!withHelper) return alone();
    // Rows unfiltered so far; all of them once this thread stops.
    constexpr std::uint64_t kAll = std::numeric_limits<std::uint64_t>::max();
    std::atomic<std::uint64_t> ready{0};
    std::atomic<bool> converted{true};
    std::atomic<bool> stopped{false};  // a row this thread could not unfilter
    bool unfiltered = true;
    {
        std::jthread converting;
        try {
            converting = std::jthread([&] {
                std::uint64_t index = 0;
                ForEachRow(header, passes, raw,
                           [&](const Pass& pass, std::uint64_t r, std::uint8_t* row, std::size_t) {
                               for (std::uint64_t seen = ready.load(std::memory_order_acquire);
                                    seen <= index; seen = ready.load(std::memory_order_acquire)) {
                                   ready.wait(seen, std::memory_order_acquire);
                               }
                               if (stopped.load(std::memory_order_acquire)) return false;
                               ++index;
                               if (convert(pass, r, row)) return true;
                               converted = false;
                               return false;
                           });
            });
        } catch (const std::system_error&) {
            return alone();
        }
        std::uint64_t done = 0;
        unfiltered =
            ForEachRow(header, passes, raw,
                       [&](const Pass& pass, std::uint64_t, std::uint8_t* row, std::size_t length) {
                           if (!unfilter(pass, row, length)) {
                               stopped.store(true, std::memory_order_release);
                               return false;
                           }
                           ready.store(++done, std::memory_order_release);
                           if ((done & 15) == 0) ready.notify_one();
                           return converted.load(std::memory_order_relaxed);
                       });
        ready.store(kAll, std::memory_order_release);
        ready.notify_one();
    }
    return unfiltered && converted;
}

// Runs `work` on this thread and on up to `helpers` more, as many as the
// system starts; `work` shares itself out, so fewer threads only take longer.
template <typename Work>
void RunOnThreads(unsigned helpers, const Work& work) {
    std::vector<std::jthread> threads;
    for (unsigned i = 0; i < helpers; ++i) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
}

// The Adler-32 checksum of `size` bytes at `data`, on `threads` threads at
// once: the data is cut into parts, each thread sums the next part left,
// and the parts' sums are joined as zlib joins them.
std::uint32_t Adler32Together(const std::uint8_t* data, std::size_t size, unsigned threads) {
    if (threads < 2) return libdeflate_adler32(1, data, size);
    const std::size_t parts = threads;
    const std::size_t part = size / parts;
    const auto partSize = [&](std::size_t p) { return p + 1 == parts ? size - p * part : part; };
    std::vector<std::uint32_t> sums(parts);
    std::atomic<std::size_t> next{0};
    RunOnThreads(threads - 1, [&] {
        for (std::size_t p = next++; p < parts; p = next++)
            sums[p] = libdeflate_adler32(1, data + p * part, partSize(p));
    });
    uLong sum = sums[0];
    for (std::size_t p = 1; p < parts; ++p)
        sum = adler32_combine64(sum, sums[p], static_cast<z_off64_t>(partSize(p)));
    return static_cast<std::uint32_t>(sum);
}

// Tells the processor this thread is waiting on memory another changes.
inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Rows are undone in pieces of this many bytes when threads share them.
constexpr std::size_t kRowPiece = 4096;

// Unfilters and converts the rows of an image that is not interlaced on
// `threads` threads at once, this one among them: each thread takes the
// next row left, and undoes it in pieces, each piece waiting only until the
// row above is undone as far as the piece's end. A row is taken only after
// the one above it, so the row a piece waits for is always being undone.
// False, whatever is in the image, as ConvertRows.
bool ConvertRowsTogether(const Header& header, const Pass& pass, const RowConverter& converter,
                         std::uint8_t* raw, zk_Image& image, unsigned threads) {
    constexpr std::size_t kPiece = kRowPiece;
    const auto length = static_cast<std::size_t>(header.RowBytes(pass.width));
    const std::size_t pixelBytes = header.PixelBytes();
    const auto rows = static_cast<std::size_t>(pass.height);
    const auto pieces = static_cast<std::uint32_t>((length + kPiece - 1) / kPiece);
    // The pieces of each row undone so far; every row's all of them once a
    // thread has failed, so that no thread waits on.
    std::vector<std::atomic<std::uint32_t> > undone(rows);
    // A piece waits a microsecond or so for the one above: a thread spins
    // that long rather than sleep, since waking a sleeping thread takes
    // longer than the piece. Threads that sleep all the same are counted,
    // and woken only when there are any.
    std::atomic<unsigned> sleeping{0};
    std::atomic<bool> failed{false};
    const auto publish = [&](std::atomic<std::uint32_t>& row, std::uint32_t value) {
        row.store(value, std::memory_order_seq_cst);
        if (sleeping.load(std::memory_order_seq_cst) != 0) row.notify_all();
    };
    const auto awaitAbove = [&](std::atomic<std::uint32_t>& above, std::uint32_t piece) {
        constexpr int kSpins = 4000;
        for (int spin = 0; spin < kSpins; ++spin) {
            if (above.load(std::memory_order_acquire) > piece) return;
            Pause();
        }
        sleeping.fetch_add(1, std::memory_order_seq_cst);
        for (std::uint32_t seen = above.load(std::memory_order_seq_cst); seen <= piece;
             seen = above.load(std::memory_order_seq_cst)) {
            above.wait(seen, std::memory_order_seq_cst);
        }
        sleeping.fetch_sub(1, std::memory_order_relaxed);
    };
    const auto fail = [&] {
        if (failed.exchange(true)) return;
        for (auto& row : undone) publish(row, pieces);
    };
    std::atomic<std::size_t> nextRow{0};
    const auto work = [&] {
        for (std::size_t r = nextRow++; r < rows && !failed.load(std::memory_order_relaxed);
             r = nextRow++) {
            std::uint8_t* line = raw + r * (1 + length);
            const std::uint8_t* previous = r == 0 ? nullptr : line + 1 - (1 + length);
            for (std::uint32_t piece = 0; piece < pieces; ++piece) {
                if (r != 0) {
                    awaitAbove(undone[r - 1], piece);
                    if (failed.load(std::memory_order_acquire)) return;
                }
                const std::size_t begin = piece * kPiece;
                if (!UnfilterRowPiece(line[0], line + 1, previous, begin,
                                      std::min(length, begin + kPiece), pixelBytes)) {
                    fail();
                    return;
                }
                publish(undone[r], piece + 1);
            }
            const auto y = static_cast<std::int32_t>(r);
            if (!converter.Convert(line + 1, static_cast<std::size_t>(pass.width), image.GetRow(y),
                                   static_cast<std::size_t>(BytesPerPixel(converter.Format())))) {
                fail();
                return;
            }
        }
    };
    RunOnThreads(threads - 1, work);
    return !failed.load();
}

// Reads the image data from the IDAT chunk whose head is `chunkHead` on,
// into `compressed` (`gathered` bytes of it), each chunk with a correct CRC.
// What follows the last is not read.
bool GatherImageData(ChunkReader& reader, std::uint8_t* chunkHead, std::span<std::uint8_t> into,
                     std::size_t& gathered) {
    for (;;) {
        const std::uint32_t length = U32BE(chunkHead);
        if (length > into.size() - gathered || !reader.Read(into.data() + gathered, length)) {
            return false;
        }
        std::uint8_t crc[4];
        if (!reader.Read(crc, 4) ||
            !Crc32Matches(chunkHead + 4, into.data() + gathered, length, crc)) {
            return false;
        }
        gathered += length;
        // The file may end after the image data: libpng does not need IEND either.
        if (!reader.Read(chunkHead, 8)) return true;
        if (std::memcmp(chunkHead + 4, "IDAT", 4) != 0) return true;
    }
}

}  // namespace

bool PngDecoderAvailable() { return true; }

PngDecoding DecodePngAtOnce(const PngDecodeRequest& request, Ref<zk_Image>& image, HRESULT& code) {
    constexpr PngDecoding kLeave = PngDecoding::LeftToLibpng;
    Header header;
    if (!ReadHeader(request.head, request.headLength, header)) return kLeave;
    ChunkReader reader(*request.input);
    Colours colours;
    colours.alpha.fill(255);
    std::uint8_t chunkHead[8];
    std::vector<std::uint8_t> data;  // of PLTE and tRNS
    // The chunks up to the first IDAT.
    for (;;) {
        if (!reader.Read(chunkHead, 8)) return kLeave;
        const std::uint32_t length = U32BE(chunkHead);
        const std::uint8_t* type = chunkHead + 4;
        if (length > 0x7FFFFFFF || !std::all_of(type, type + 4, IsLetter)) return kLeave;
        if (std::memcmp(type, "IDAT", 4) == 0) break;
        const bool palette = std::memcmp(type, "PLTE", 4) == 0;
        const bool transparency = std::memcmp(type, "tRNS", 4) == 0;
        if (!palette && !transparency) {
            // Critical chunks other than these, IEND among them, are libpng's to judge.
            if ((type[0] & 0x20) == 0) return kLeave;
            if (!reader.Skip(length)) return kLeave;
            continue;
        }
        if (length > 256 * 3) return kLeave;
        data.resize(length + 4);
        if (!reader.Read(data.data(), data.size()) ||
            !Crc32Matches(type, data.data(), length, data.data() + length)) {
            return kLeave;
        }
        if (palette) {
            const auto entries = static_cast<int>(length / 3);
            if (colours.paletteEntries != 0 || colours.transparency || length % 3 != 0 ||
                entries == 0 || header.colorType == kGrey || header.colorType == kGreyAlpha ||
                (header.colorType == kPalette && entries > (1 << header.bitDepth))) {
                return kLeave;
            }
            std::memcpy(colours.palette.data(), data.data(), length);
            colours.paletteEntries = entries;
        } else if (!TakeTransparency(header, data.data(), length, colours)) {
            return kLeave;
        }
    }
    if (header.colorType == kPalette && colours.paletteEntries == 0) return kLeave;

    // The raw rows, each with its filter-type byte, pass after pass.
    const std::vector<Pass> passes = PassesOf(header);
    std::uint64_t rawBytes = 0;
    for (const Pass& pass : passes) rawBytes += pass.height * (1 + header.RowBytes(pass.width));
    const RowConverter converter(header, colours);
    const std::uint64_t imageBytes = std::uint64_t{header.width} * header.height *
                                     static_cast<std::uint64_t>(BytesPerPixel(converter.Format()));
    const std::uint64_t capacity = request.budget != nullptr
                                       ? request.budget->Capacity()
                                       : std::numeric_limits<std::uint64_t>::max();
    // Beside the image, the raw rows and the compressed data must fit the
    // budget; when they cannot, the libpng reader needs less.
    if (rawBytes > std::numeric_limits<std::size_t>::max() || imageBytes > capacity ||
        rawBytes > capacity - imageBytes) {
        return kLeave;
    }
    const std::uint64_t mostCompressed = capacity - imageBytes - rawBytes;
    MemoryHold held = MemoryHold::TryToHold(request.budget, rawBytes);
    if (!held.Active()) held = MemoryHold::Charged(request.budget, rawBytes);

    // The image data: consecutive IDAT chunks, each with a correct CRC, in
    // a buffer of the rest of the file's size at most. What follows them is
    // not read.
    std::uint32_t position = 0;
    const std::int32_t fileSize = request.input->GetSize();
    if (ZK_FAILED(request.input->Seek(0, ZK_SEEK_CUR, &position)) || fileSize < 0 ||
        static_cast<std::uint32_t>(fileSize) < position) {
        return kLeave;
    }
    const std::uint64_t rest = static_cast<std::uint32_t>(fileSize) - position;
    zk::Image* made = zk::Image::New();
    if (made == nullptr) {
        code = E_OUTOFMEMORY;
        return PngDecoding::Failed;
    }
    image.reset(made);
    const HRESULT created =
        image->Create(converter.Format(), static_cast<std::int32_t>(header.width),
                      static_cast<std::int32_t>(header.height));
    if (ZK_FAILED(created)) {
        code = created;
        image.reset();
        return PngDecoding::Failed;
    }
    const std::span<std::uint8_t> pixels(
        image->GetRow(0),
        static_cast<std::size_t>(image->stride) * static_cast<std::size_t>(image->height));
    // The image data is gathered into the image's own memory when it fits
    // there, as it nearly always does: it is inflated out of it before the
    // rows are converted into it. Otherwise it needs a buffer of its own.
    PageBuffer compressed;
    const bool intoImage = rest <= pixels.size();
    if (!intoImage) {
        if (rest > mostCompressed) return kLeave;
        held.Resize(rawBytes + rest);
        if (!compressed.Allocate(static_cast<std::size_t>(rest))) return kLeave;
    }
    const std::span<std::uint8_t> gatherInto =
        intoImage ? pixels.first(static_cast<std::size_t>(rest))
                  : std::span<std::uint8_t>(compressed.Data(), compressed.Size());
    PageBuffer raw;
    if (!raw.Allocate(static_cast<std::size_t>(rawBytes))) return kLeave;
    // Helpers from the run's idle threads, up to five: while the image data is
    // read and inflated, two of them have the system back the memory ahead of
    // its first writes (the gathered data's, the raw rows', the image's). They
    // change no byte, so they may run beside those writes; on every way out
    // they are stopped and joined before the buffers go. After, all of them
    // share the checksum and the rows.
    std::optional<ThreadsTaken> converting;
    std::optional<ThreadsTaken> more;
    if (request.threads != nullptr) {
        converting.emplace(*request.threads, 1);
        if (converting->Count() == 1) more.emplace(*request.threads, 4);
    }
    const unsigned helperCount =
        (converting ? converting->Count() : 0) + (more ? more->Count() : 0);
    std::vector<std::span<std::uint8_t> > toBack;
    // This thread reaches the start of the gathered data at once: one helper
    // alone backs its second half, which this thread reaches last.
    const unsigned prefaulters = std::min(helperCount, 2u);
    const std::size_t gatherStart = prefaulters == 1 ? gatherInto.size() / 2 : 0;
    toBack.push_back(gatherInto.subspan(gatherStart));
    toBack.emplace_back(raw.Data(), raw.Size());
    toBack.push_back(intoImage ? pixels.subspan(gatherInto.size()) : pixels);
    PrefaultPieces pieces(std::move(toBack));
    std::vector<std::jthread> prefaulting;
    for (unsigned i = 0; i < prefaulters; ++i) {
        try {
            prefaulting.emplace_back([&pieces](const std::stop_token& stop) { pieces.Run(stop); });
        } catch (const std::system_error&) {
            break;  // this thread backs its own pages as it writes them
        }
    }
    std::size_t gathered = 0;
    if (!GatherImageData(reader, chunkHead, gatherInto, gathered)) return kLeave;

    // One call inflates it all into a buffer of exactly the rows' size: a
    // stream that would give more stops as soon as the buffer is full, one
    // that gives less fails, and either is left to the libpng reader, which
    // reads up to the last row and no further.
    const std::uint8_t* stream = gatherInto.data();
    if (gathered < 6 || !ZlibHeaderIsPlain(stream)) return kLeave;
    const Decompressor inflater;
    if (inflater.d == nullptr) return kLeave;
    std::size_t used = 0;
    if (libdeflate_deflate_decompress_ex(inflater.d, stream + 2, gathered - 2, raw.Data(),
                                         raw.Size(), &used, nullptr) != LIBDEFLATE_SUCCESS ||
        used + 2 + 4 != gathered) {
        return kLeave;
    }
    prefaulting.clear();
    if (Adler32Together(raw.Data(), raw.Size(), 1 + helperCount) != U32BE(stream + 2 + used))
        return kLeave;
    compressed.Free();
    held.Resize(rawBytes);
    // Rows of a few pieces at least: shorter ones are undone one after the
    // other whatever the threads, and each row costs the count of its pieces.
    if (passes.size() == 1 && helperCount != 0 &&
        header.RowBytes(passes[0].width) >= 2 * kRowPiece) {
        return ConvertRowsTogether(header, passes[0], converter, raw.Data(), *image,
                                   1 + helperCount)
                   ? PngDecoding::Decoded
                   : kLeave;
    }
    more.reset();
    const bool helped = helperCount != 0;
    return ConvertRows(header, passes, converter, raw.Data(), *image, helped) ? PngDecoding::Decoded
                                                                              : kLeave;
}

#endif

}  // namespace zkimg
