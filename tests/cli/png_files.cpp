/*
 * Writes and reads PNG files through libpng, and also assembles PNG bytes by hand with zlib alone,
 * which allows files whose parts do not fit together. The libpng half moves a RawPng to and from
 * disk, with rows kept in the packing the file uses. The other half builds byte vectors in memory:
 * AppendChunk frames each chunk, and Deflate pulls its input piece by piece from a callback until
 * that returns an empty piece. BuildGreyPng joins the two, starting from the signature and IHDR
 * that PngClaimingSize makes.
 */
#include "png_files.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>

namespace zkimg_test {

// Nothing is reported to the caller: an unopened file is skipped, and a libpng error ends the
// write where it stood. Each row must hold the full packed row for the width, depth and colour
// type, since png_write_row gets a bare pointer and no length.
void WriteRawPng(const std::filesystem::path& path, const RawPng& raw) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Made before setjmp: a longjmp must not skip a destructor.
    std::vector<png_color> palette;
    // Only whole triples count: 7 bytes give two colours, and the seventh is ignored.
    for (std::size_t i = 0; i + 2 < raw.palette.size(); i += 3) {
        palette.push_back({raw.palette[i], raw.palette[i + 1], raw.palette[i + 2]});
    }
    // setjmp returns 0 when first called. An error in a later libpng call jumps back here with a
    // nonzero value, so this branch is the cleanup for every call below it.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, raw.width, raw.height, raw.bitDepth, raw.colorType,
                 raw.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (!raw.transparency.empty()) {
        if (raw.colorType == PNG_COLOR_TYPE_PALETTE) {
            png_set_tRNS(png, info, raw.transparency.data(),
                         static_cast<int>(raw.transparency.size()), nullptr);
        } else {
            // A 16-bit grey level, or three 16-bit samples, big-endian.
            const auto& t = raw.transparency;
            png_color_16 colour{};
            // Joins two bytes, high one first: 0x12, 0x34 become 0x1234. A grey image needs 2
            // bytes of transparency, the other colour types here need 6.
            const auto sample = [&](std::size_t i) {
                return static_cast<png_uint_16>(t[2 * i] << 8 | t[2 * i + 1]);
            };
            if (raw.colorType == PNG_COLOR_TYPE_GRAY) {
                colour.gray = sample(0);
            } else {
                colour.red = sample(0);
                colour.green = sample(1);
                colour.blue = sample(2);
            }
            png_set_tRNS(png, info, nullptr, 0, &colour);
        }
    }
    png_write_info(png, info);
    // With Adam7, libpng asks for seven passes and takes from each full row only the pixels of the
    // current pass, so the whole image is handed over once per pass. This must follow the header,
    // which tells libpng that the image is interlaced.
    const int passes = raw.interlaced ? png_set_interlace_handling(png) : 1;
    for (int pass = 0; pass < passes; ++pass) {
        for (const auto& row : raw.rows) png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

namespace {

// The header, palette and transparency of the file libpng has read the
// header of, into `raw`. Out of line, as ReadRows: the function that calls
// setjmp then holds no variable that a longjmp could leave stale.
[[gnu::noinline]] void CollectInfo(png_structp png, png_infop info, RawPng& raw) {
    raw.width = png_get_image_width(png, info);
    raw.height = png_get_image_height(png, info);
    raw.colorType = png_get_color_type(png, info);
    raw.bitDepth = png_get_bit_depth(png, info);
    raw.interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    png_colorp colors = nullptr;
    int colorCount = 0;
    if (png_get_PLTE(png, info, &colors, &colorCount) != 0) {
        for (int i = 0; i < colorCount; ++i)
            raw.palette.insert(raw.palette.end(), {colors[i].red, colors[i].green, colors[i].blue});
    }
    png_bytep alphas = nullptr;
    int alphaCount = 0;
    png_color_16p colour = nullptr;
    if (png_get_tRNS(png, info, &alphas, &alphaCount, &colour) != 0) {
        if (raw.colorType == PNG_COLOR_TYPE_PALETTE) {
            raw.transparency.assign(alphas, alphas + alphaCount);
        } else {
            for (const png_uint_16 value : {colour->red, colour->green, colour->blue, colour->gray})
                raw.transparency.insert(
                    raw.transparency.end(),
                    {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)});
        }
    }
    // Sized here because ReadRows lets libpng write straight into these buffers. The row size
    // comes from libpng and rounds up to whole bytes: 10 pixels of 1 bit take 2.
    raw.rows.assign(raw.height, std::vector<std::uint8_t>(png_get_rowbytes(png, info)));
}

[[gnu::noinline]] void ReadRows(png_structp png, RawPng& raw) {
    for (auto& row : raw.rows) png_read_row(png, row.data(), nullptr);
}

// Every libpng call of a read, behind one setjmp; false when libpng refused the file.
bool ReadWithLibpng(png_structp png, png_infop info, std::FILE* file, RawPng& raw) {
    // After an error `raw` may be partly filled; ReadRawPng then drops it and returns nullopt.
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_read_info(png, info);
    CollectInfo(png, info, raw);
    ReadRows(png, raw);
    png_read_end(png, nullptr);
    return true;
}

}  // namespace

std::optional<RawPng> ReadRawPng(const std::filesystem::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return std::nullopt;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    RawPng raw;
    const bool read = ReadWithLibpng(png, info, file, raw);
    // Both outcomes come through here, so the libpng structs and the file are released before the
    // result is looked at.
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    if (!read) return std::nullopt;
    return raw;
}

namespace {

// Most significant byte first, as PNG stores its integers: 300 is appended as 0, 0, 1, 44.
void AppendBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The length counts the data alone, while the CRC covers type and data. `type` must have at least
// four characters, as exactly four are copied. Empty data still gives a full chunk of 12 bytes.
void AppendChunk(std::vector<std::uint8_t>& out, const char* type,
                 const std::vector<std::uint8_t>& data) {
    AppendBigEndian32(out, static_cast<std::uint32_t>(data.size()));
    // An index and not a pointer, because the inserts below may reallocate `out`.
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    AppendBigEndian32(out, static_cast<std::uint32_t>(crc32(
                               0, out.data() + typeAt, static_cast<uInt>(out.size() - typeAt))));
}

// Deflates the bytes `next` hands out (empty when done) into one zlib stream.
template <typename Next>
std::vector<std::uint8_t> Deflate(Next next) {
    z_stream stream{};
    deflateInit(&stream, Z_BEST_COMPRESSION);
    std::vector<std::uint8_t> out;
    std::uint8_t buffer[1 << 16];
    for (bool done = false; !done;) {
        std::vector<std::uint8_t> input = next();
        // An empty piece is the end mark and switches deflate to Z_FINISH, so `next` must not
        // return one while it has more to give.
        done = input.empty();
        stream.next_in = input.data();
        stream.avail_in = static_cast<uInt>(input.size());
        // A full output buffer means deflate may hold more, so it is called again. Once room is
        // left over, it has used up the input, and `input` may go out of scope.
        do {
            stream.next_out = buffer;
            stream.avail_out = sizeof buffer;
            deflate(&stream, done ? Z_FINISH : Z_NO_FLUSH);
            out.insert(out.end(), buffer, buffer + (sizeof buffer - stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return out;
}

// Hands out at most 1 MiB a call and lowers `left` by as much, so a huge count never sits in
// memory uncompressed. From 1048581 the calls give 1048576 bytes, then 5, then none, which ends
// Deflate.
std::vector<std::uint8_t> ZerosThenDone(std::uint64_t& left) {
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(left, 1 << 20));
    left -= count;
    return std::vector<std::uint8_t>(count, 0);
}

}  // namespace

// The sum wraps to a byte: (10, 20) gives 70 + 260 + 1 = 331, stored as 75.
std::uint8_t GreyPixel(std::uint32_t x, std::uint32_t y) {
    return static_cast<std::uint8_t>(x * 7 + y * 13 + 1);
}

// `count` is this function's own copy, and the lambda counts it down by reference between calls.
std::vector<std::uint8_t> DeflatedZeros(std::uint64_t count) {
    return Deflate([&] { return ZerosThenDone(count); });
}

std::vector<std::uint8_t> BuildGreyPng(const GreyPngParts& parts) {
    std::vector<std::uint8_t> file =
        PngClaimingSize(parts.width, parts.height, PNG_COLOR_TYPE_GRAY, true);
    for (const auto& [type, data] : parts.chunksBeforeData) AppendChunk(file, type.c_str(), data);
    std::uint32_t row = 0;
    std::uint64_t zeros = parts.zerosAfterRows;
    // Each call yields one row, its filter byte and then its pixels, until `row` reaches the
    // height; from then on the zeros follow in the same stream. A 3 x 2 image without extra zeros
    // gives pieces of 4, 4 and 0 bytes. The filter byte keeps a row from being empty, even at
    // width 0.
    AppendChunk(file, "IDAT", Deflate([&] {
                    if (row == parts.height) return ZerosThenDone(zeros);
                    std::vector<std::uint8_t> bytes{0};  // filter: none
                    for (std::uint32_t x = 0; x < parts.width; ++x)
                        bytes.push_back(GreyPixel(x, row));
                    ++row;
                    return bytes;
                }));
    if (parts.endChunk) AppendChunk(file, "IEND", {});
    // Done last, so the cut counts from the signature on and may fall inside any chunk.
    if (parts.cutTo) file.resize(*parts.cutTo);
    return file;
}

std::vector<std::uint8_t> PngClaimingSize(std::uint32_t width, std::uint32_t height, int colorType,
                                          bool headerOnly) {
    std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    AppendBigEndian32(header, width);
    AppendBigEndian32(header, height);
    // Bit depth 8 and the colour type, then compression, filter and interlace methods, all 0.
    header.insert(header.end(), {8, static_cast<std::uint8_t>(colorType), 0, 0, 0});
    AppendChunk(file, "IHDR", header);
    if (headerOnly) return file;
    // Eight bytes whatever the size claimed: a grey 1000 x 1000 image would need 1001000, filter
    // bytes included.
    std::vector<std::uint8_t> zeros(8, 0);
    std::vector<std::uint8_t> compressed(64);
    // Holds the buffer's capacity going in and the compressed size coming out, to which the buffer
    // is then trimmed.
    uLongf length = compressed.size();
    compress(compressed.data(), &length, zeros.data(), static_cast<uLong>(zeros.size()));
    compressed.resize(length);
    AppendChunk(file, "IDAT", compressed);
    AppendChunk(file, "IEND", {});
    return file;
}

std::vector<std::uint8_t> PngOfChunks(
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& chunks) {
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Chunks go out in the order given, with neither types nor data checked, so a sequence that
    // breaks the format can be built too.
    for (const auto& [type, data] : chunks) AppendChunk(out, type.c_str(), data);
    return out;
}

// Always 13 bytes: two 4-byte sizes and five single ones. Depth and colour type are not checked
// against each other.
std::vector<std::uint8_t> HeaderData(std::uint32_t width, std::uint32_t height, int bitDepth,
                                     int colorType, bool interlaced) {
    std::vector<std::uint8_t> data;
    AppendBigEndian32(data, width);
    AppendBigEndian32(data, height);
    data.insert(data.end(),
                {static_cast<std::uint8_t>(bitDepth), static_cast<std::uint8_t>(colorType), 0, 0,
                 static_cast<std::uint8_t>(interlaced ? 1 : 0)});
    return data;
}

}  // namespace zkimg_test
