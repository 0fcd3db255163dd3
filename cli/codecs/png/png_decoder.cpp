#include "codecs/png/png_decoder.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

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

namespace {

constexpr int kGrey = 0, kRgb = 2, kPalette = 3, kGreyAlpha = 4, kRgba = 6;
// Image data is read from the file in pieces of this size, so that a chunk
// claiming more than the file holds never allocates what it claims.
constexpr std::size_t kReadPiece = std::size_t{1} << 20;

std::uint32_t U32BE(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

struct Header {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bitDepth = 0;
    int colorType = 0;
    bool interlaced = false;
    int Channels() const {
        switch (colorType) {
        case kRgb: return 3;
        case kGreyAlpha: return 2;
        case kRgba: return 4;
        default: return 1;
        }
    }
    std::uint64_t RowBytes(std::uint64_t pixels) const {
        return (pixels * static_cast<std::uint64_t>(Channels() * bitDepth) + 7) / 8;
    }
    std::size_t PixelBytes() const {
        return static_cast<std::size_t>(std::max(1, Channels() * bitDepth / 8));
    }
};

bool Crc32Matches(const std::uint8_t* type, const std::uint8_t* data, std::size_t length,
                  const std::uint8_t* stored) {
    std::uint32_t crc = libdeflate_crc32(0, type, 4);
    if (length != 0) crc = libdeflate_crc32(crc, data, length);
    return crc == U32BE(stored);
}

// The header libpng accepts without a word: PNG's signature, then IHDR with
// one of PNG's own depths for the colour type, deflate, adaptive filters, no
// interlacing or Adam7, and a correct CRC.
bool ReadHeader(const std::uint8_t* head, std::size_t length, Header& header) {
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (length < 33 || std::memcmp(head, kSignature, sizeof kSignature) != 0 ||
        U32BE(head + 8) != 13 || std::memcmp(head + 12, "IHDR", 4) != 0 ||
        !Crc32Matches(head + 12, head + 16, 13, head + 29)) {
        return false;
    }
    header.width = U32BE(head + 16);
    header.height = U32BE(head + 20);
    header.bitDepth = head[24];
    header.colorType = head[25];
    const std::uint32_t kMaxSide = 0x7FFFFFFF;
    if (header.width == 0 || header.height == 0 || header.width > kMaxSide ||
        header.height > kMaxSide || head[26] != 0 || head[27] != 0 || head[28] > 1) {
        return false;
    }
    header.interlaced = head[28] == 1;
    const int depth = header.bitDepth;
    switch (header.colorType) {
    case kGrey: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case kPalette: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case kRgb:
    case kGreyAlpha:
    case kRgba: return depth == 8 || depth == 16;
    default: return false;
    }
}

// The chunks before the image data that change its pixels.
struct Colours {
    std::array<std::uint8_t, std::size_t{256} * 3> palette{};
    int paletteEntries = 0;                 // 0: no PLTE
    std::array<std::uint8_t, 256> alpha{};  // of palette entries; 255 past tRNS
    bool transparency = false;
    std::array<std::uint16_t, 3> key{};  // grey or R,G,B that tRNS makes transparent
};

// Takes a tRNS chunk when libpng takes it as it stands; false for any other.
bool TakeTransparency(const Header& header, const std::uint8_t* data, std::size_t length,
                      Colours& colours) {
    if (colours.transparency) return false;
    const std::uint32_t most = (std::uint32_t{1} << header.bitDepth) - 1;
    switch (header.colorType) {
    case kPalette:
        if (colours.paletteEntries == 0 || length == 0 ||
            length > static_cast<std::size_t>(colours.paletteEntries)) {
            return false;
        }
        std::memcpy(colours.alpha.data(), data, length);
        break;
    case kGrey:
        if (length != 2) return false;
        colours.key[0] = static_cast<std::uint16_t>((data[0] << 8) | data[1]);
        if (colours.key[0] > most) return false;
        break;
    case kRgb:
        if (length != 6) return false;
        for (std::size_t i = 0; i < 3; ++i) {
            colours.key[i] = static_cast<std::uint16_t>((data[2 * i] << 8) | data[2 * i + 1]);
            if (colours.key[i] > most) return false;
        }
        break;
    default: return false;  // a colour type with alpha has no tRNS
    }
    colours.transparency = true;
    return true;
}

// The format the libpng reader gives the image.
std::int32_t HostFormat(const Header& header, bool transparency) {
    switch (header.colorType) {
    case kGrey: return transparency ? Bgra32 : Gray8;
    case kGreyAlpha:
    case kRgba: return Bgra32;
    default: return transparency ? Bgra32 : Bgr24;
    }
}

// libpng's scaling of a 16-bit sample to 8 bits.
inline std::uint8_t Scale16(std::uint8_t high, std::uint8_t low) {
    const int value = high;
    return static_cast<std::uint8_t>(value + ((((int)low - value + 128) * 65535) >> 24));
}

// Converts one row of `count` pixels from the file's samples to the host
// format, pixel i at `out + i * step`. False for a palette index past the
// palette, which libpng is left to judge.
class RowConverter {
public:
    RowConverter(const Header& header, const Colours& colours)
        : header_(header), colours_(colours), format_(HostFormat(header, colours.transparency)) {}

    std::int32_t Format() const { return format_; }

    bool Convert(const std::uint8_t* in, std::size_t count, std::uint8_t* out,
                 std::size_t step) const {
        const int depth = header_.bitDepth;
        switch (header_.colorType) {
        case kRgb:
            if (depth == 8 && !colours_.transparency) {
                for (std::size_t i = 0; i < count; ++i, in += 3, out += step) {
                    out[0] = in[2];
                    out[1] = in[1];
                    out[2] = in[0];
                }
                return true;
            }
            break;
        case kRgba:
            if (depth == 8) {
                for (std::size_t i = 0; i < count; ++i, in += 4, out += step) {
                    out[0] = in[2];
                    out[1] = in[1];
                    out[2] = in[0];
                    out[3] = in[3];
                }
                return true;
            }
            break;
        case kGrey:
            if (depth == 8 && !colours_.transparency) {
                if (step == 1) {
                    std::memcpy(out, in, count);
                } else {
                    for (std::size_t i = 0; i < count; ++i, out += step) out[0] = in[i];
                }
                return true;
            }
            break;
        default: break;
        }
        return ConvertAnyKind(in, count, out, step);
    }

private:
    // Sample `index` of the row, at the file's depth.
    std::uint32_t Sample(const std::uint8_t* in, std::size_t index) const {
        const int depth = header_.bitDepth;
        if (depth == 8) return in[index];
        if (depth == 16) return (std::uint32_t{in[2 * index]} << 8) | in[2 * index + 1];
        const std::size_t bit = index * static_cast<std::size_t>(depth);
        const int shift = 8 - depth - static_cast<int>(bit & 7);
        return (std::uint32_t{in[bit >> 3]} >> shift) & ((1u << depth) - 1);
    }

    // The 8-bit value of a grey, colour or alpha sample.
    std::uint8_t Eight(const std::uint8_t* in, std::size_t index) const {
        switch (header_.bitDepth) {
        case 16: return Scale16(in[2 * index], in[2 * index + 1]);
        case 8: return in[index];
        default: {
            const std::uint32_t most = (1u << header_.bitDepth) - 1;
            return static_cast<std::uint8_t>(Sample(in, index) * (255 / most));
        }
        }
    }

    bool ConvertAnyKind(const std::uint8_t* in, std::size_t count, std::uint8_t* out,
                        std::size_t step) const {
        const bool alphaOut = format_ == Bgra32;
        for (std::size_t i = 0; i < count; ++i, out += step) {
            std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
            switch (header_.colorType) {
            case kPalette: {
                const std::uint32_t index = Sample(in, i);
                if (index >= static_cast<std::uint32_t>(colours_.paletteEntries)) return false;
                const std::size_t entry = std::size_t{3} * index;
                red = colours_.palette[entry];
                green = colours_.palette[entry + 1];
                blue = colours_.palette[entry + 2];
                alpha = colours_.alpha[index];
                break;
            }
            case kGrey:
                red = green = blue = Eight(in, i);
                if (colours_.transparency && Sample(in, i) == colours_.key[0]) alpha = 0;
                break;
            case kGreyAlpha:
                red = green = blue = Eight(in, 2 * i);
                alpha = Eight(in, 2 * i + 1);
                break;
            case kRgb:
                red = Eight(in, 3 * i);
                green = Eight(in, 3 * i + 1);
                blue = Eight(in, 3 * i + 2);
                if (colours_.transparency && Sample(in, 3 * i) == colours_.key[0] &&
                    Sample(in, 3 * i + 1) == colours_.key[1] &&
                    Sample(in, 3 * i + 2) == colours_.key[2]) {
                    alpha = 0;
                }
                break;
            default:  // RGBA
                red = Eight(in, 4 * i);
                green = Eight(in, 4 * i + 1);
                blue = Eight(in, 4 * i + 2);
                alpha = Eight(in, 4 * i + 3);
                break;
            }
            if (format_ == Gray8) {
                out[0] = red;
                continue;
            }
            out[0] = blue;
            out[1] = green;
            out[2] = red;
            if (alphaOut) out[3] = alpha;
        }
        return true;
    }

    const Header& header_;
    const Colours& colours_;
    std::int32_t format_;
};

// One pass of the image data: where its pixels go in the image.
struct Pass {
    std::uint32_t x0 = 0, y0 = 0, dx = 1, dy = 1;
    std::uint64_t width = 0, height = 0;
};

std::vector<Pass> PassesOf(const Header& header) {
    if (!header.interlaced) return {{0, 0, 1, 1, header.width, header.height}};
    static constexpr std::uint32_t kX0[] = {0, 4, 0, 2, 0, 1, 0};
    static constexpr std::uint32_t kY0[] = {0, 0, 4, 0, 2, 0, 1};
    static constexpr std::uint32_t kDx[] = {8, 8, 4, 4, 2, 2, 1};
    static constexpr std::uint32_t kDy[] = {8, 8, 8, 4, 4, 2, 2};
    std::vector<Pass> passes;
    for (int p = 0; p < 7; ++p) {
        Pass pass{kX0[p], kY0[p], kDx[p], kDy[p], 0, 0};
        if (header.width > pass.x0) pass.width = (header.width - pass.x0 + pass.dx - 1) / pass.dx;
        if (header.height > pass.y0)
            pass.height = (header.height - pass.y0 + pass.dy - 1) / pass.dy;
        if (pass.width != 0 && pass.height != 0) passes.push_back(pass);
    }
    return passes;
}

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
