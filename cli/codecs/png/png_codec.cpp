// libpng reports errors by longjmp, so the functions that call it hold no
// object with a destructor between their setjmp and their last libpng call.
#include "codecs/png/png_codec.h"

#include <png.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "basics/amounts.h"
#include "basics/error_collector.h"
#include "basics/failure.h"
#include "budget/memory_budget.h"
#include "budget/thread_budget.h"
#include "codecs/codec_files.h"
#include "codecs/png/png_chunks.h"
#include "codecs/png/png_decoder.h"
#include "codecs/png/png_encoder.h"
#include "output/output_rows.h"
#include "zkcore/file_stream.h"
#include "zkcore/image.h"

namespace zkimg {
namespace {

// The signature and the whole IHDR chunk: length, type, 13 bytes of data, CRC.
constexpr std::size_t kHeadBytes = kPngHeadBytes;

struct PngState {
    zk_Stream* input = nullptr;  // read from
    HRESULT code = ZK_E_FILEREAD;
    char message[256] = "";
    // The file's first bytes, read ahead to see its size; libpng gets them first.
    std::uint8_t head[kHeadBytes] = {};
    std::size_t headLength = 0;
    std::size_t headServed = 0;
    // What the progressive reader fills, and the file's bytes on their way to it.
    zk_Image* image = nullptr;
    bool interlaced = false;
    bool rowsWhole = false;
    std::uint8_t buffer[std::size_t{1} << 15] = {};
    // The run's budgets (null outside a conversion run): libpng's row buffers
    // are held of the memory while it reads, and a helper of the one-call
    // reader may come from the threads.
    MemoryBudget* budget = nullptr;
    ThreadBudget* threads = nullptr;
    MemoryHold rowBuffers;
    // libpng found the image data's zlib checksum wrong: it only warns, and
    // then runs short of rows.
    bool checksumWrong = false;
};

void SetMessage(PngState& state, const char* message) {
    std::snprintf(state.message, sizeof state.message, "%s", message);
}

[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
    auto* state = static_cast<PngState*>(png_get_error_ptr(png));
    SetMessage(*state, message);
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp png, png_const_charp message) {
    auto* state = static_cast<PngState*>(png_get_error_ptr(png));
    if (std::strstr(message, "ADLER32") != nullptr) state->checksumWrong = true;
}

// The bytes of libpng's row buffers: the row being read and the one before,
// each at the widest depth its transformations pass through (the host
// format's channels, at 16 bits for a 16-bit file), and a little more.
std::uint64_t LibpngRowBytes(png_uint_32 width, int bitDepth, std::int32_t format) {
    const std::uint64_t perPixel =
        static_cast<std::uint64_t>(BytesPerPixel(format)) * (bitDepth == 16 ? 2 : 1);
    return 2 * (((std::uint64_t{width} + 7) / 8 * 8) * perPixel + 64);
}

// Refuses, before anything is allocated for it, an image whose pixels and
// row buffers together pass --max-memory (the image byte limit stays the
// image's: an image of exactly the limit loads); holds the row buffers' bytes of the budget while
// libpng reads. The image's own bytes the conversion holds.
void HoldRowBuffers(png_structp png, PngState& state, png_uint_32 width, png_uint_32 height,
                    int bitDepth, std::int32_t format) {
    const std::uint64_t rows = LibpngRowBytes(width, bitDepth, format);
    const std::uint64_t image =
        std::uint64_t{width} * height * static_cast<std::uint64_t>(BytesPerPixel(format));
    const std::uint64_t capacity = state.budget != nullptr
                                       ? state.budget->Capacity()
                                       : std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t needed = image + rows;
    if (needed > capacity) {
        std::snprintf(state.message, sizeof state.message,
                      "reading this %u x %u image needs %s (%llu bytes: %llu of pixels, %llu of "
                      "row buffers), more than --max-memory's %s (%llu bytes)",
                      width, height, FormatByteAmount(needed).c_str(),
                      static_cast<unsigned long long>(needed),
                      static_cast<unsigned long long>(image), static_cast<unsigned long long>(rows),
                      FormatByteAmount(capacity).c_str(),
                      static_cast<unsigned long long>(capacity));
        state.code = E_OUTOFMEMORY;
        png_longjmp(png, 1);
    }
    // The conversion holds the image already: these bytes never wait.
    state.rowBuffers = MemoryHold::TryToHold(state.budget, rows);
    if (!state.rowBuffers.Active()) state.rowBuffers = MemoryHold::Charged(state.budget, rows);
}

void ReadFromFile(png_structp png, png_bytep data, png_size_t length) {
    auto* state = static_cast<PngState*>(png_get_io_ptr(png));
    const std::size_t fromHead = std::min(length, state->headLength - state->headServed);
    std::memcpy(data, state->head + state->headServed, fromHead);
    state->headServed += fromHead;
    data += fromHead;
    length -= fromHead;
    std::uint32_t got = 0;
    const HRESULT read =
        length != 0 ? state->input->Read(data, static_cast<std::uint32_t>(length), &got) : S_OK;
    if (ZK_FAILED(read)) png_error(png, "the file cannot be read");
    if (got != length) png_error(png, "the file ends early");
}

// Chooses the transformations to 8-bit B,G,R(,A) or grey; the image format.
std::int32_t PrepareTransforms(png_structp png, png_infop info) {
    const int colorType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (bitDepth == 16) png_set_scale_16(png);
    if (bitDepth < 8 && colorType == PNG_COLOR_TYPE_GRAY) png_set_expand_gray_1_2_4_to_8(png);
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (transparency) png_set_tRNS_to_alpha(png);
    png_set_bgr(png);
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
        if (!transparency) return Gray8;
        png_set_gray_to_rgb(png);
        return Bgra32;
    case PNG_COLOR_TYPE_GRAY_ALPHA: png_set_gray_to_rgb(png); return Bgra32;
    case PNG_COLOR_TYPE_RGB_ALPHA: return Bgra32;
    default: return transparency ? Bgra32 : Bgr24;  // RGB and palette
    }
}

// Reads the file's first bytes and refuses, from them, a size the image
// byte limit cannot hold, before libpng allocates anything for it. A tRNS
// chunk may still add alpha, which Create checks later.
bool SizeFitsTheLimit(PngState& state) {
    std::uint32_t got = 0;
    if (ZK_FAILED(state.input->Read(state.head, kHeadBytes, &got))) got = 0;
    state.headLength = got;
    const HRESULT allowed = CheckPngHeaderSize(state.head, state.headLength);
    if (ZK_SUCCEEDED(allowed)) return true;
    state.code = allowed;  // the core told the error sink which rule refused it
    return false;
}

// A libpng reader over `state.input`; false with state's code and message set
// when libpng has no memory. The caller sets its own setjmp before reading.
// libpng's own limits follow the image byte limit: a decoded image's sides
// (when `limitSides`), and the memory that ancillary chunks may take, each
// chunk within the limit and libpng's default, all of them together within
// the limit.
bool CreateReader(PngState& state, png_structp& png, png_infop& info, bool limitSides) {
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, OnPngError, OnPngWarning);
    info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        state.code = E_OUTOFMEMORY;
        SetMessage(state, "libpng has no memory");
        return false;
    }
    png_set_read_fn(png, &state, ReadFromFile);
    const std::uint64_t limit = std::max<std::uint64_t>(zk::ImageByteLimit(), 1);
    const auto side = static_cast<png_uint_32>(
        limitSides ? std::min<std::uint64_t>(limit, PNG_UINT_31_MAX) : PNG_UINT_31_MAX);
    png_set_user_limits(png, side, side);
    const std::uint64_t chunkBytes = std::min<std::uint64_t>(limit, PNG_USER_CHUNK_MALLOC_MAX);
    png_set_chunk_malloc_max(png, static_cast<png_alloc_size_t>(chunkBytes));
    png_set_chunk_cache_max(png, static_cast<png_uint_32>(std::clamp<std::uint64_t>(
                                     limit / chunkBytes, 1, PNG_USER_CHUNK_CACHE_MAX)));
    // Text, profiles and every other chunk but the image's own are passed
    // over unread: zkimg keeps none of them, and a compressed one may hold
    // far more than the file's size.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    return true;
}

// libpng's progressive reader, fed by DecodePng: it delivers rows as the
// data comes, so reading stops at the image's last row. libpng's own reader
// would inflate whatever compressed data follows it before handing the last
// row back, however much that is.
void OnPngInfo(png_structp png, png_infop info) {
    auto* state = static_cast<PngState*>(png_get_progressive_ptr(png));
    // libpng starts over when another chunk splits the image data (IDAT,
    // tRNS, IDAT): the image it would read a second time is refused.
    if (state->image != nullptr) {
        state->code = ZK_E_FILEREAD;
        png_error(png, "another chunk splits the image data (IDAT)");
    }
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const std::int32_t format = PrepareTransforms(png, info);
    state->interlaced = png_set_interlace_handling(png) > 1;
    HoldRowBuffers(png, *state, width, height, png_get_bit_depth(png, info), format);
    // The image comes before libpng's row buffers, so its byte limit has the
    // last word on the size with tRNS known.
    state->image = zk::Image::New();
    if (state->image == nullptr) {
        state->code = E_OUTOFMEMORY;
        png_error(png, "no memory for the image");
    }
    const HRESULT created = state->image->Create(format, static_cast<std::int32_t>(width),
                                                 static_cast<std::int32_t>(height));
    if (ZK_FAILED(created)) {
        // The image's own message reached the error collector.
        state->code = created;
        png_error(png, "");
    }
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) !=
        static_cast<png_size_t>(width) * static_cast<png_size_t>(BytesPerPixel(format))) {
        state->code = E_FAIL;
        png_error(png, "libpng delivers rows of an unexpected length");
    }
}

// Called for every row of every pass; an interlaced image's row comes in
// each pass, null in a pass that adds nothing to it. The last pass of an
// interlaced image is the seventh, which every image reaches.
void OnPngRow(png_structp png, png_bytep row, png_uint_32 number, int pass) {
    auto* state = static_cast<PngState*>(png_get_progressive_ptr(png));
    zk_Image& image = *state->image;
    if (number >= static_cast<png_uint_32>(image.height)) return;
    png_progressive_combine_row(png, image.GetRow(static_cast<std::int32_t>(number)), row);
    if (number + 1 == static_cast<png_uint_32>(image.height) && (!state->interlaced || pass == 6)) {
        // The image is whole: whatever follows (more image data, chunks, the
        // end chunk or its absence) is not read. The jump leaves libpng at
        // once, as an error would, and DecodePng tells the two apart.
        state->rowsWhole = true;
        png_longjmp(png, 1);
    }
}

// The end chunk before the last row: the image data ran out.
void OnPngEnd(png_structp png, png_infop) {
    auto* state = static_cast<PngState*>(png_get_progressive_ptr(png));
    if (!state->rowsWhole) png_error(png, "Not enough image data");  // libpng's own words
}

// Fills `state.image` (made here) from the PNG in `state.input` with libpng.
bool DecodePngWithLibpng(PngState& state) {
    png_structp png = nullptr;
    png_infop info = nullptr;
    if (!CreateReader(state, png, info, true)) return false;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return state.rowsWhole;
    }
    png_set_progressive_read_fn(png, &state, OnPngInfo, OnPngRow, OnPngEnd);
    png_process_data(png, info, state.head, state.headLength);
    // Ends in the jump from OnPngRow, or in an error.
    for (;;) {
        std::uint32_t got = 0;
        if (ZK_FAILED(state.input->Read(state.buffer, sizeof state.buffer, &got)))
            png_error(png, "the file cannot be read");
        if (got == 0) png_error(png, "the file ends early");
        png_process_data(png, info, state.buffer, got);
    }
}

// Fills `state.image` (made here) from the PNG in `state.input`: at once
// where zkimg's own reader takes the file (`atOnce`), else with libpng from
// the header on.
bool DecodePng(PngState& state, bool atOnce) {
    if (!SizeFitsTheLimit(state)) return false;
    if (atOnce && PngDecoderAvailable() && state.headLength == kHeadBytes) {
        Ref<zk_Image> image;
        const PngDecodeRequest request{state.input, state.head, state.headLength, state.budget,
                                       state.threads};
        switch (DecodePngAtOnce(request, image, state.code)) {
        case PngDecoding::Decoded: state.image = image.release(); return true;
        case PngDecoding::Failed: return false;
        case PngDecoding::LeftToLibpng: break;
        }
        std::uint32_t position = 0;
        if (ZK_FAILED(
                state.input->Seek(static_cast<std::int32_t>(kHeadBytes), ZK_SEEK_SET, &position))) {
            state.code = ZK_E_FILEREAD;
            SetMessage(state, "the file cannot be read again");
            return false;
        }
    }
    return DecodePngWithLibpng(state);
}

bool DecodePngSize(PngState& state, png_uint_32& width, png_uint_32& height) {
    png_structp png = nullptr;
    png_infop info = nullptr;
    // The size is only reported, never allocated: any size a PNG can state is told.
    if (!CreateReader(state, png, info, false)) return false;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_read_info(png, info);
    width = png_get_image_width(png, info);
    height = png_get_image_height(png, info);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// Reads the PNG in `input` within the run's budgets (none outside a
// conversion run); see DecodePng.
Ref<zk_Image> ReadPng(zk_Stream& input, Failure& failure, bool atOnce,
                      const CodecSettings& settings) {
    PngState state;
    state.input = &input;
    state.budget = settings.memory;
    state.threads = settings.threads;
    ErrorCollector collector;
    const bool decoded = DecodePng(state, atOnce);
    Ref<zk_Image> owned(state.image);
    if (decoded) return owned;
    // Rows that ran short after a wrong checksum ran short because of it.
    if (state.checksumWrong && (std::strcmp(state.message, "Not enough image data") == 0 ||
                                std::strcmp(state.message, "the file ends early") == 0)) {
        SetMessage(state, "the image data's zlib checksum (Adler-32) is wrong");
    }
    std::vector<std::string> messages = collector.Take();
    if (state.message[0] != '\0')
        messages.insert(messages.begin(), std::string("PNG: ") + state.message);
    failure = {"cannot load", state.code, std::move(messages)};
    return nullptr;
}

// libpng reads; zkimg's own encoder writes, in bands on the run's threads.
class PngCodec final : public FileWritingCodec {
public:
    explicit PngCodec(const CodecSettings& settings) : settings_(settings) {}

    bool Recognises(zk_Stream& input) override {
        std::uint8_t head[8] = {};
        std::uint32_t got = 0;
        return ZK_SUCCEEDED(input.Read(head, sizeof head, &got)) && HasPngSignature(head, got);
    }

    Ref<zk_Image> Read(zk_Stream& input, Failure& failure) override {
        return ReadPng(input, failure, true, settings_);
    }

    bool ReadSize(zk_Stream& input, ImageSize& size, Failure& failure) override {
        PngState state;
        state.input = &input;
        png_uint_32 pngWidth = 0;
        png_uint_32 pngHeight = 0;
        if (!DecodePngSize(state, pngWidth, pngHeight)) {
            failure = {"cannot read the image information",
                       state.code,
                       {std::string("PNG: ") + state.message}};
            return false;
        }
        // libpng refuses sizes above 2^31 - 1.
        size = {static_cast<std::int32_t>(pngWidth), static_cast<std::int32_t>(pngHeight)};
        return true;
    }

protected:
    bool WriteTo(zk_Image& image, std::FILE* file, Failure& failure) override {
        PngEncoding encoding;
        encoding.level = settings_.pngLevel;
        encoding.threads = settings_.threads;
        encoding.memory = settings_.memory;
        return EncodePng(image, file, encoding, failure);
    }

private:
    CodecSettings settings_;
};

}  // namespace

std::unique_ptr<Codec> NewPngCodec(const CodecSettings& settings) {
    return std::make_unique<PngCodec>(settings);
}

Ref<zk_Image> ReadPngWithLibpng(zk_Stream& input, Failure& failure) {
    return ReadPng(input, failure, false, CodecSettings{});
}

}  // namespace zkimg
