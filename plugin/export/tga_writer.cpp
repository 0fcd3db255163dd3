// Save and its two TGA writers. They share one sequence and differ in the
// pixel size, the header's depth and descriptor, the buffer sizes and how a
// row is had. Save works on its arguments alone and shares nothing with Load.
#include "export/tga_writer.h"

#include <cstddef>
#include <cstring>

#include "export/rle_encoder.h"
#include "tga/records.h"

namespace tga {
namespace {

struct WriterLayout {
    std::int32_t pixelBytes;
    std::uint8_t pixelDepth;
    std::uint8_t imageDescriptor;
    // Bytes per pixel of the copy and output buffers. The output buffer is
    // larger than the encoder's worst case. Only the 24-bit writer converts
    // rows, so only it has a copy buffer.
    std::size_t copyBytesPerPixel;
    std::size_t outBytesPerPixel;
    // The copy buffer of the 24-bit writer holds one pixel more than a row.
    std::size_t copyExtraPixels;
    // Without rows, the 24-bit writer answers with the header's Write result.
    bool noRowsGivesHeaderResult;
    std::uint8_t* (*encode)(std::uint8_t*, const std::uint8_t*, std::int32_t);
};

constexpr WriterLayout kLayout32 = {4, 32, 8, 0, 8, 0, false, EncodeRow32};
constexpr WriterLayout kLayout24 = {3, 24, 0, 3, 6, 1, true, EncodeRow24};

bool FitsSigned16(std::int32_t value) { return value >= -32768 && value <= kMaxWritableSize; }

TgaHeader MakeHeader(const zk_Image& image, const WriterLayout& layout) {
    TgaHeader header;
    std::memset(&header, 0, sizeof header);
    header.imageType = kTrueColorRle;
    WriteU16LE(header.width, static_cast<std::uint16_t>(image.width & 0xFFFF));
    WriteU16LE(header.height, static_cast<std::uint16_t>(image.height & 0xFFFF));
    header.pixelDepth = layout.pixelDepth;
    header.imageDescriptor = layout.imageDescriptor;
    return header;
}

TgaFooter MakeFooter() {
    TgaFooter footer;
    std::memset(&footer, 0, sizeof footer);  // no extension area, no developer directory
    std::memcpy(footer.signature, kFooterSignature, sizeof footer.signature);
    return footer;
}

// The buffers of one call, returned to the allocator on every path. A copy
// buffer of 0 bytes is not needed and not allocated.
class RowBuffers {
public:
    RowBuffers(std::size_t copyBytes, std::size_t outBytes)
        : copyNeeded_(copyBytes > 0),
          copy_(copyNeeded_ ? static_cast<std::uint8_t*>(jxAlloc(copyBytes)) : nullptr),
          out_(static_cast<std::uint8_t*>(jxAlloc(outBytes))) {}
    ~RowBuffers() {
        jxFree(copy_);
        jxFree(out_);
    }
    RowBuffers(const RowBuffers&) = delete;
    RowBuffers& operator=(const RowBuffers&) = delete;

    bool Ok() const { return (!copyNeeded_ || copy_ != nullptr) && out_ != nullptr; }
    std::uint8_t* Copy() const { return copy_; }
    std::uint8_t* Out() const { return out_; }

private:
    bool copyNeeded_;
    std::uint8_t* copy_;
    std::uint8_t* out_;
};

// The pixels of image row `row` in the file's layout: the row itself when
// the image already holds them so, else the row converted into `copy`.
HRESULT FetchRow(zk_Image& image, std::int32_t row, const WriterLayout& layout,
                 std::int32_t pixelCount, std::uint8_t* copy, const std::uint8_t*& pixels) {
    pixels = copy;
    // A row of no pixels needs nothing from the image.
    if (pixelCount == 0) return S_OK;
    const bool sameLayout = layout.pixelBytes == 4 || image.format == Bgr24;
    if (!sameLayout) {
        const std::size_t rowBytes =
            static_cast<std::size_t>(pixelCount) * static_cast<std::size_t>(layout.pixelBytes);
        return image.GetRowAs(row, Bgr24, copy, static_cast<std::uint32_t>(rowBytes));
    }
    // Encoded straight from the image's memory: the encoder only reads it.
    pixels = image.GetRow(row);
    return pixels != nullptr ? S_OK : E_FAIL;
}

HRESULT WriteTga(zk_Stream* stream, zk_Image* image, const WriterLayout& layout) {
    // Sizes a TGA header cannot count would be cut to their low 16 bits, and
    // the file would not be the image.
    if (!FitsSigned16(image->width) || !FitsSigned16(image->height)) return E_FAIL;

    // The header's width and height are the counts of pixels and rows written.
    const std::int32_t pixelCount = image->width > 0 ? image->width : 0;
    const std::int32_t rowCount = image->height;

    // Both buffers are had before anything is written, so a lack of memory
    // leaves the stream untouched. A row of no pixels still gets one byte.
    const auto pixels = static_cast<std::size_t>(pixelCount);
    const std::size_t copyBytes = (pixels + layout.copyExtraPixels) * layout.copyBytesPerPixel;
    const std::size_t outBytes = pixels * layout.outBytesPerPixel;
    RowBuffers buffers(copyBytes, outBytes > 0 ? outBytes : 1);
    if (!buffers.Ok()) return E_OUTOFMEMORY;

    const TgaHeader header = MakeHeader(*image, layout);
    const HRESULT headerResult = stream->Write(&header, sizeof header, nullptr);
    if (ZK_FAILED(headerResult)) return headerResult;

    HRESULT lastResult = layout.noRowsGivesHeaderResult ? headerResult : S_OK;
    // Bottom row first: image row 0 is the top of the picture.
    for (std::int32_t i = 0; i < rowCount; ++i) {
        const std::int32_t row = image->height - 1 - i;
        const std::uint8_t* pixels = nullptr;
        const HRESULT fetched = FetchRow(*image, row, layout, pixelCount, buffers.Copy(), pixels);
        if (ZK_FAILED(fetched)) return fetched;
        const std::uint8_t* end = layout.encode(buffers.Out(), pixels, pixelCount);
        const auto length = static_cast<std::uint32_t>(end - buffers.Out());
        lastResult = stream->Write(buffers.Out(), length, nullptr);
        if (ZK_FAILED(lastResult)) return lastResult;
    }

    // A footer that did not arrive leaves a truncated file: that is a failure.
    const TgaFooter footer = MakeFooter();
    const HRESULT footerResult = stream->Write(&footer, sizeof footer, nullptr);
    if (ZK_FAILED(footerResult)) return footerResult;
    return lastResult;
}

}  // namespace

HRESULT Save(zk_Stream* stream, zk_Image* image) {
    // An image without pixel storage has nothing to write.
    if (image == nullptr || image->pixels == nullptr) return ZK_E_NOIMAGE;
    return WriteTga(stream, image, image->format == Bgra32 ? kLayout32 : kLayout24);
}

}  // namespace tga
