// PNG on Windows: the files read and written here, the pixels decoded and
// encoded by the system's own codec (wic_png.h).
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "basics/error_collector.h"
#include "basics/failure.h"
#include "codecs/codec_files.h"
#include "codecs/png/png_chunks.h"
#include "codecs/png/png_codec.h"
#include "codecs/png/wic_png.h"
#include "output/output_rows.h"
#include "zkcore/file_stream.h"
#include "zkcore/image.h"

namespace zkimg {
namespace {

// The rest of `input`; false with `failure` (headed `what`) set when a read
// fails or the bytes find no memory.
bool ReadWholeStream(zk_Stream& input, std::vector<std::uint8_t>& bytes, const char* what,
                     Failure& failure) {
    try {
        // The stream tells its size: one allocation, where a growing buffer
        // would need room for twice the bytes, and copy them, as it grows.
        const std::int32_t size = input.GetSize();
        // The size counts from the start of the stream, so what is already read is taken off: at 8
        // of 1,000 bytes, room for 992 is reserved. This only saves reallocations. The loop below
        // decides how much is read, so a size at or below the position just skips the reservation.
        const std::int32_t at = input.Tell();
        if (size > at) bytes.reserve(bytes.size() + static_cast<std::size_t>(size - at));
        std::uint8_t chunk[65536];
        for (;;) {
            std::uint32_t got = 0;
            const HRESULT result = input.Read(chunk, sizeof chunk, &got);
            // Appended before the result is looked at, because the read that reports the end with
            // S_FALSE may still have delivered bytes. A short read with S_OK is not the end, and
            // the loop goes on.
            bytes.insert(bytes.end(), chunk, chunk + got);
            if (result == S_FALSE || (result == S_OK && got == 0)) return true;
            if (ZK_FAILED(result)) {
                failure = {what, ZK_E_FILEREAD, {"a read of the input failed"}};
                return false;
            }
        }
    } catch (const std::bad_alloc&) {
        failure = {what, E_OUTOFMEMORY, {"no memory for the file"}};
        return false;
    }
}

// Lets the decoder write straight into the image's memory: Prepare creates the image once the size
// and layout are known, then hands out its first row and stride. The image is borrowed and must
// outlive the target.
class ImageTarget final : public wic::RowTarget {
public:
    explicit ImageTarget(zk_Image& image) : image_(image) {}
    std::uint8_t* Prepare(std::uint32_t width, std::uint32_t height, wic::Pixels pixels,
                          std::uint32_t& stride) override {
        const std::int32_t format = pixels == wic::Pixels::Gray8   ? Gray8
                                    : pixels == wic::Pixels::Bgr24 ? Bgr24
                                                                   : Bgra32;
        // The image takes signed sizes, so a width of 2,147,483,648, one past INT32_MAX, would
        // turn negative in the casts below.
        if (width > INT32_MAX || height > INT32_MAX) {
            created = E_INVALIDARG;
            return nullptr;
        }
        created = image_.Create(format, static_cast<std::int32_t>(width),
                                static_cast<std::int32_t>(height));
        if (ZK_FAILED(created)) return nullptr;
        // The stride is taken from the image after Create, not worked out from the width, so that
        // the decoder steps through rows as the image lays them out.
        stride = static_cast<std::uint32_t>(image_.stride);
        return image_.GetRow(0);
    }
    // Keeps why Prepare returned null, so that Read can report that code instead of a general read
    // error. It stays S_OK when the decoding fails for another reason.
    HRESULT created = S_OK;

private:
    zk_Image& image_;
};

// Gives the encoder one row at a time in `format`. A row already in that format is the image's own
// memory; any other is converted into `row_`, which the next call overwrites, so a returned
// pointer must not be kept across calls.
class ImageSource final : public wic::RowSource {
public:
    ImageSource(zk_Image& image, std::int32_t format)
        : image_(image),
          format_(format),
          row_(static_cast<std::size_t>(image.width) *
               static_cast<std::size_t>(BytesPerPixel(format))) {}
    const std::uint8_t* Row(std::uint32_t y) override {
        const auto row = static_cast<std::int32_t>(y);
        if (image_.format == format_) return image_.GetRow(row);
        if (ZK_FAILED(image_.GetRowAs(row, format_, row_.data(),
                                      static_cast<std::uint32_t>(row_.size()))))
            std::fill(row_.begin(), row_.end(), std::uint8_t{0});
        return row_.data();
    }

private:
    zk_Image& image_;
    std::int32_t format_;
    std::vector<std::uint8_t> row_;
};

// The system's codec reads and writes, on the image's chunks only.
class PngCodec final : public FileWritingCodec {
public:
    bool Recognises(zk_Stream& input) override {
        std::uint8_t head[8] = {};
        std::uint32_t got = 0;
        return ZK_SUCCEEDED(input.Read(head, sizeof head, &got)) && HasPngSignature(head, got);
    }

    // Reads from the stream's current position, so the stream must stand at the start of the PNG.
    Ref<zk_Image> Read(zk_Stream& input, Failure& failure) override {
        std::vector<std::uint8_t> bytes;
        if (!ReadWholeStream(input, bytes, "cannot load", failure)) return nullptr;
        // Comes before the size check and the decoding, so that both work on the same reduced
        // bytes.
        KeepOnlyImageChunks(bytes);
        ErrorCollector collector;
        // Checked before the image is created and the pixels are decoded, so a refused size costs
        // only the file's bytes.
        const HRESULT allowed = CheckPngHeaderSize(bytes.data(), bytes.size());
        if (ZK_FAILED(allowed)) {
            failure = {"cannot load", allowed, collector.Take()};
            return nullptr;
        }
        Ref<zk_Image> image(zk::Image::New());
        if (!image) {
            failure = {"cannot load", E_OUTOFMEMORY, {"no memory for the image"}};
            return nullptr;
        }
        ImageTarget target(*image);
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::string error;
        if (wic::DecodePng(bytes.data(), bytes.size(), &target, width, height, error)) return image;
        std::vector<std::string> messages = collector.Take();
        if (!error.empty()) messages.insert(messages.begin(), "PNG: " + error);
        // A failure in Prepare, such as E_INVALIDARG or the code from Create, is more exact than
        // ZK_E_FILEREAD and takes precedence.
        failure = {"cannot load", ZK_FAILED(target.created) ? target.created : ZK_E_FILEREAD,
                   std::move(messages)};
        return nullptr;
    }

    bool ReadSize(zk_Stream& input, ImageSize& size, Failure& failure) override {
        std::vector<std::uint8_t> bytes;
        if (!ReadWholeStream(input, bytes, "cannot read the image information", failure))
            return false;
        KeepOnlyImageChunks(bytes);
        std::string error;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        // With a null target no image is made, and only the width and height are used. They are
        // compared with INT32_MAX so that the casts below keep their values.
        if (!wic::DecodePng(bytes.data(), bytes.size(), nullptr, width, height, error) ||
            width > INT32_MAX || height > INT32_MAX) {
            failure = {"cannot read the image information", ZK_E_FILEREAD, {"PNG: " + error}};
            return false;
        }
        size = {static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
        return true;
    }

protected:
    // The whole PNG is encoded in memory first, so a failed encoding writes nothing to `file`.
    bool WriteTo(zk_Image& image, std::FILE* file, Failure& failure) override {
        // Grey stays grey; a palette is written as the colours it holds.
        const std::int32_t format = image.format == Indexed8 ? Bgr24 : image.format;
        // Must describe the same layout as `format`: the source delivers rows in `format`, while
        // the encoder is told `pixels`. An Indexed8 image therefore goes out as Bgr24 in both.
        const wic::Pixels pixels = format == Gray8   ? wic::Pixels::Gray8
                                   : format == Bgr24 ? wic::Pixels::Bgr24
                                                     : wic::Pixels::Bgra32;
        std::vector<std::uint8_t> bytes;
        std::string error;
        // Covers the source's row buffer as well as the encoding, since both can run out of
        // memory.
        try {
            ImageSource source(image, format);
            if (!wic::EncodePng(static_cast<std::uint32_t>(image.width),
                                static_cast<std::uint32_t>(image.height), pixels, source, bytes,
                                error)) {
                failure = {"cannot write", E_FAIL, {"PNG: " + error}};
                return false;
            }
        } catch (const std::bad_alloc&) {
            failure = {"cannot write", E_OUTOFMEMORY, {"no memory for the PNG file"}};
            return false;
        }
        // A full count means only that stdio took the bytes. The file is neither flushed nor
        // closed here, so an error in writing what is still buffered can show up later.
        if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
            failure = {"cannot write", E_FAIL, {std::string("PNG: ") + std::strerror(errno)}};
            return false;
        }
        return true;
    }
};

}  // namespace

// WIC has no setting for the zlib level: it keeps its own.
std::unique_ptr<Codec> NewPngCodec(const CodecSettings&) { return std::make_unique<PngCodec>(); }

}  // namespace zkimg
