#include "codecs/png/png_decoder.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "codecs/png/png_header.h"
#include "codecs/png/png_row_converter.h"
#include "codecs/png/png_unfilter.h"
#include "zkcore/image.h"

#ifdef ZK_HAVE_LIBDEFLATE
#include <libdeflate.h>
#include <sys/mman.h>

#include <stop_token>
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

// Prefault in pieces, until `stop` is asked for: a file whose data turns
// out short or damaged is left at once, with little memory backed for it.
void PrefaultUntilStopped(std::uint8_t* data, std::size_t length, const std::stop_token& stop) {
    constexpr std::size_t kPiece = std::size_t{8} << 20;
    for (std::size_t at = 0; at < length && !stop.stop_requested(); at += kPiece)
        Prefault(data + at, std::min(kPiece, length - at));
}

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
    if (!withHelper) {
        return ForEachRow(
            header, passes, raw,
            [&](const Pass& pass, std::uint64_t r, std::uint8_t* row, std::size_t length) {
                return unfilter(pass, row, length) && convert(pass, r, row);
            });
    }
    // Rows unfiltered so far; all of them once this thread stops.
    constexpr std::uint64_t kAll = std::numeric_limits<std::uint64_t>::max();
    std::atomic<std::uint64_t> ready{0};
    std::atomic<bool> converted{true};
    std::atomic<bool> stopped{false};  // a row this thread could not unfilter
    bool unfiltered = true;
    {
        const std::jthread converting([&] {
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

// Reads the image data from the IDAT chunk whose head is `chunkHead` on,
// into `compressed` (`gathered` bytes of it), each chunk with a correct CRC.
// What follows the last is not read.
bool GatherImageData(ChunkReader& reader, std::uint8_t* chunkHead, const PageBuffer& compressed,
                     std::size_t& gathered) {
    for (;;) {
        const std::uint32_t length = U32BE(chunkHead);
        if (length > compressed.Size() - gathered ||
            !reader.Read(compressed.Data() + gathered, length)) {
            return false;
        }
        std::uint8_t crc[4];
        if (!reader.Read(crc, 4) ||
            !Crc32Matches(chunkHead + 4, compressed.Data() + gathered, length, crc)) {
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
    if (rest > mostCompressed) return kLeave;
    held.Resize(rawBytes + rest);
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
    PageBuffer compressed;
    PageBuffer raw;
    std::size_t gathered = 0;
    if (!compressed.Allocate(static_cast<std::size_t>(rest)) ||
        !raw.Allocate(static_cast<std::size_t>(rawBytes))) {
        return kLeave;
    }
    // While the image data is read and inflated, a helper (when the run has
    // one idle) has the system back the buffers (the end of the gathered
    // data's, the raw rows, the image) ahead of their first writes. It changes no byte, so it may
    // run beside them; on every way out it is stopped and joined before the buffers go.
    std::optional<ThreadsTaken> helper;
    if (request.threads != nullptr) helper.emplace(*request.threads, 1);
    const bool helped = helper && helper->Count() == 1;
    std::jthread prefault;
    if (helped) {
        zk_Image& pixels = *image;
        prefault = std::jthread([&compressed, &raw, &pixels](const std::stop_token& stop) {
            // The second half of the gathered data's buffer first, which this
            // thread reaches last.
            const std::size_t half = compressed.Size() / 2;
            PrefaultUntilStopped(compressed.Data() + half, compressed.Size() - half, stop);
            PrefaultUntilStopped(raw.Data(), raw.Size(), stop);
            PrefaultUntilStopped(
                pixels.GetRow(0),
                static_cast<std::size_t>(pixels.stride) * static_cast<std::size_t>(pixels.height),
                stop);
        });
    }
    if (!GatherImageData(reader, chunkHead, compressed, gathered)) return kLeave;

    // One call inflates it all into a buffer of exactly the rows' size: a
    // stream that would give more stops as soon as the buffer is full, one
    // that gives less fails, and either is left to the libpng reader, which
    // reads up to the last row and no further.
    const std::uint8_t* stream = compressed.Data();
    if (gathered < 6 || !ZlibHeaderIsPlain(stream)) return kLeave;
    const Decompressor inflater;
    if (inflater.d == nullptr) return kLeave;
    std::size_t used = 0;
    if (libdeflate_deflate_decompress_ex(inflater.d, stream + 2, gathered - 2, raw.Data(),
                                         raw.Size(), &used, nullptr) != LIBDEFLATE_SUCCESS ||
        used + 2 + 4 != gathered ||
        libdeflate_adler32(1, raw.Data(), raw.Size()) != U32BE(stream + 2 + used)) {
        return kLeave;
    }
    compressed.Free();
    held.Resize(rawBytes);

    if (prefault.joinable()) prefault.join();  // its share of the threads converts next
    return ConvertRows(header, passes, converter, raw.Data(), *image, helped) ? PngDecoding::Decoded
                                                                              : kLeave;
}

#endif

}  // namespace zkimg
