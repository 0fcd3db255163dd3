// fuzz_png_load and fuzz_png_round_trip: zkimg's PNG reader (header,
// chunks, inflating, unfiltering, interlacing, the conversion to the host
// format) on arbitrary files, and its writer and reader on arbitrary images.
#include <zlib.h>

#include <cstring>
#include <vector>

#include "budget/thread_budget.h"
#include "codecs/png/png_chunks.h"
#include "codecs/png/png_codec.h"
#include "codecs/png/png_decoder.h"
#include "harness.h"
#include "harness_run.h"
#include "zkcore/image.h"
#include "zkcore/memory_stream.h"

namespace fuzz::detail {
namespace {

// Each byte is widened to 32 bits before its shift; left as a promoted int, a first byte of 0x80
// or more would be shifted into the sign bit. The caller makes sure four bytes are there.
std::uint32_t U32BE(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

// Called anew for each reader, so that none starts at the position where another stopped.
zkimg::Ref<zk_Stream> StreamOver(const std::uint8_t* data, std::size_t size) {
    return zkimg::Ref<zk_Stream>(
        zk::MemoryStream::CreateOver(data, static_cast<std::uint32_t>(size)));
}

// The image's rows, without padding; empty when a row cannot be had.
std::vector<std::uint8_t> RowsOf(zk_Image& image, std::int32_t format) {
    // GetRowAs converts where `format` is not the image's own, so an Indexed8 image asked for as
    // Bgr24 gives three bytes a pixel, with its palette colours.
    const auto rowBytes =
        static_cast<std::size_t>(image.width) * static_cast<std::size_t>(BytesPerPixel(format));
    std::vector<std::uint8_t> rows(rowBytes * static_cast<std::size_t>(image.height));
    for (std::int32_t y = 0; y < image.height; ++y) {
        if (ZK_FAILED(image.GetRowAs(y, format,
                                     rows.data() + rowBytes * static_cast<std::size_t>(y),
                                     static_cast<std::uint32_t>(rowBytes)))) {
            return {};
        }
    }
    return rows;
}

// Format and size are compared before the rows, since the bytes alone cannot tell a 2 x 3 image
// from a 3 x 2 one.
bool SameImages(zk_Image& a, zk_Image& b) {
    return a.format == b.format && a.width == b.width && a.height == b.height &&
           RowsOf(a, a.format) == RowsOf(b, b.format);
}

// The file with every whole chunk's CRC made right, so that a mutation
// reaches the inflating, unfiltering and interlacing behind the CRC check.
std::vector<std::uint8_t> WithCrcsMadeRight(const std::uint8_t* data, std::size_t size) {
    // The repair is made on a copy, because libFuzzer's input must not be changed.
    std::vector<std::uint8_t> file(data, data + size);
    // Chunks follow the 8-byte signature: length, type, data, CRC, so 12 bytes at the least. An
    // IHDR at 8 has 13 bytes of data; its CRC lies at 8 + 8 + 13 = 29 and the next chunk at 33.
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::uint64_t length = U32BE(file.data() + at);
        // The loop condition keeps the subtraction from wrapping, and a huge length ends the walk
        // instead of overflowing a sum. The cut-off chunk and what follows it stay as they are.
        if (length > file.size() - at - 12) break;
        // A chunk's CRC covers its type and data but not its length field, hence the 4 added to
        // both the start and the count.
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, file.data() + at + 4, static_cast<uInt>(length + 4)));
        const std::size_t crcAt = at + 8 + static_cast<std::size_t>(length);
        for (int i = 0; i < 4; ++i)
            file[crcAt + static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(crc >> (24 - 8 * i));
        at = crcAt + 4;
    }
    return file;
}

bool LoadOne(const std::uint8_t* data, std::size_t size);

}  // namespace

// The file as it is, then with its CRCs made right.
bool PngLoadOnce(const std::uint8_t* data, std::size_t size) {
    // The unrepaired file is tried too, so that the handling of wrong CRCs is still exercised.
    if (!LoadOne(data, size)) return false;
    const std::vector<std::uint8_t> repaired = WithCrcsMadeRight(data, size);
    return LoadOne(repaired.data(), repaired.size());
}

namespace {

// Checks one file in two stages: what the codec gives against the file's own header, then the
// one-call reader, alone and with helpers, against libpng. A refused file is a good outcome as
// long as the refusal carries a failure code.
bool LoadOne(const std::uint8_t* data, std::size_t size) {
    zkimg::Failure failure;
    const auto codec = zkimg::NewPngCodec({});
    const auto stream = StreamOver(data, size);
    if (!stream) return Violated("no stream over the input");
    const zkimg::Ref<zk_Image> image = codec->Read(*stream, failure);
    if (image) {
        if (size < zkimg::kPngHeadBytes) return Violated("a PNG loaded without its header");
        if (image->pixels == nullptr) return Violated("a PNG loaded without pixels");
        if (image->format != Gray8 && image->format != Bgr24 && image->format != Bgra32)
            return Violated("a PNG loaded in a format the reader never gives");
        // IHDR comes first in a PNG, so its width lies at 8 + 4 + 4 = 16, past the signature,
        // length and type, and its height at 20. The size check above has to come before these
        // reads.
        if (static_cast<std::uint32_t>(image->width) != U32BE(data + 16) ||
            static_cast<std::uint32_t>(image->height) != U32BE(data + 20)) {
            return Violated("a PNG loaded with a size its header does not give");
        }
        if (RowsOf(*image, image->format).empty())
            return Violated("a loaded PNG has a row that cannot be read");
    } else if (failure.code == S_OK) {
        return Violated("a PNG failed without a failure code");
    }
    // Whatever the one-call reader takes, libpng reads to the same pixels.
    if (!zkimg::PngDecoderAvailable() || size < zkimg::kPngHeadBytes) return true;
    // The codec has already read from the first stream. The head is read here and passed along in
    // the request, so this stream stands just past it when decoding starts.
    const auto again = StreamOver(data, size);
    std::uint8_t head[zkimg::kPngHeadBytes];
    std::uint32_t got = 0;
    if (!again || ZK_FAILED(again->Read(head, sizeof head, &got))) return Violated("no head");
    zkimg::Ref<zk_Image> atOnce;
    HRESULT code = S_OK;
    const zkimg::PngDecodeRequest request{again.get(), head, got, nullptr, nullptr};
    // Leaving a file undecoded breaks no property, so the comparison runs one way: libpng may take
    // files that the one-call reader does not.
    if (zkimg::DecodePngAtOnce(request, atOnce, code) != zkimg::PngDecoding::Decoded) return true;
    const auto forLibpng = StreamOver(data, size);
    const zkimg::Ref<zk_Image> byLibpng = zkimg::ReadPngWithLibpng(*forLibpng, failure);
    if (!byLibpng) return Violated("the one-call reader took a file libpng refuses");
    if (!SameImages(*atOnce, *byLibpng))
        return Violated("the one-call reader and libpng give different pixels");
    // And with helper threads sharing the rows: the same pixels again.
    static zkimg::ThreadBudget helpers(4);
    const auto shared = StreamOver(data, size);
    if (!shared || ZK_FAILED(shared->Read(head, sizeof head, &got))) return Violated("no head");
    zkimg::Ref<zk_Image> together;
    // Only the thread budget differs from the first request, so another outcome or other pixels
    // can be put down to sharing the rows.
    const zkimg::PngDecodeRequest withHelpers{shared.get(), head, got, nullptr, &helpers};
    if (zkimg::DecodePngAtOnce(withHelpers, together, code) != zkimg::PngDecoding::Decoded)
        return Violated("the one-call reader took a file alone that it leaves with helpers");
    if (!SameImages(*together, *byLibpng))
        return Violated("the one-call reader with helpers and libpng give different pixels");
    return true;
}

}  // namespace

// byte 0 bits 0-1 the format (Gray8 + value), bits 2-5 the zlib level
// (modulo 10), bytes 1-2 and 3-4 width - 1
// and height - 1, little-endian, modulo kPngRoundTripMostSide, the height
// lowered until the image holds at most kRoundTripPixelBytes; then the
// palette and the pixels, repeated as often as needed.
bool PngRoundTripOnce(const std::uint8_t* data, std::size_t size) {
    constexpr std::uint32_t kPngRoundTripMostSide = 1024;
    // Five bytes hold the format and both sides. A shorter input describes no image and counts as
    // held; exactly five bytes give an image of zeros.
    if (size < 5) return true;
    const std::int32_t format = Gray8 + (data[0] & 0x03);
    // The stored value is the side less one, so no input gives 0: bytes 0x2B, 0x01 make 299 and a
    // side of 300, and 0xFF, 0xFF make 65535 % 1024 + 1 = 1024.
    const auto side = [&](std::size_t at) {
        return static_cast<std::int32_t>(
            static_cast<std::uint32_t>(data[at] | (data[at + 1] << 8)) % kPngRoundTripMostSide + 1);
    };
    const std::int32_t width = side(1);
    std::int32_t height = side(3);
    const auto pixelBytes = static_cast<std::uint64_t>(BytesPerPixel(format));
    // A 1024 x 1024 Bgra32 image has 4096 bytes a row, so its height is halved down to 16, which
    // is exactly 64 KiB. One row always fits, so the limit holds when the loop ends.
    while (height > 1 &&
           static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * pixelBytes >
               kRoundTripPixelBytes) {
        height /= 2;
    }
    const Ref<zk::Image> image(zk::Image::New());
    if (!image || ZK_FAILED(image->Create(format, width, height))) return Violated("no image");
    const std::uint8_t* fill = data + 5;
    const std::size_t fillSize = size - 5;
    std::size_t next = 0;
    // Hands out the input's remaining bytes in turn and starts over at the end. The empty case
    // returns first, as the modulo would otherwise divide by zero.
    const auto take = [&] {
        if (fillSize == 0) return std::uint8_t{0};
        const std::uint8_t byte = fill[next];
        next = (next + 1) % fillSize;
        return byte;
    };
    // The palette is filled before the pixels, and `take` keeps its place between them, so the
    // order of these loops is part of the input's layout.
    if (format == Indexed8) {
        for (std::int32_t i = 0; i < kPaletteEntries * 4; ++i) image->palette[i] = take();
    }
    const auto rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(pixelBytes);
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* row = image->GetRow(y);
        for (std::size_t i = 0; i < rowBytes; ++i) row[i] = take();
    }

    zkimg::Failure failure;
    // Four bits reach 15 but zlib levels end at 9, so the value wraps: 12 becomes level 2.
    const auto codec = zkimg::NewPngCodec({((data[0] >> 2) & 0x0F) % 10});
    std::vector<std::uint8_t> file;
    if (!codec->WriteToMemory(*image.get(), file, failure))
        return Violated("the PNG writer failed");
    const auto stream = StreamOver(file.data(), file.size());
    const zkimg::Ref<zk_Image> back = codec->Read(*stream, failure);
    if (!back) return Violated("the PNG reader refused what the writer made");
    // Indexed8 is written as RGB; the rest as themselves.
    const std::int32_t expected = format == Indexed8 ? Bgr24 : format;
    if (back->format != expected || back->width != width || back->height != height)
        return Violated("the PNG came back in another format or size");
    // For Indexed8 the source is turned into Bgr24 through its palette here, so both sides are
    // compared as colours and not as indices.
    if (RowsOf(*back, expected) != RowsOf(*image.get(), expected))
        return Violated("the PNG came back with other pixels");
    return true;
}

}  // namespace fuzz::detail
