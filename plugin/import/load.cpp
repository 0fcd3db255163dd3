// Load, top to bottom: the records, the choice of decoder, the decoder, the
// flip of a file stored top row first. The rows themselves are read in
// rows.cpp, the colour map in color_map.cpp.
#include "import/load.h"

#include <cstdint>

#include "import/color_map.h"
#include "import/records.h"
#include "import/rows.h"

namespace tga {
namespace {

enum class Action { ColorMapped, Gray, TrueColor24, TrueColor32, RefuseFail, RefuseNotImplemented };

// The depth is tested first; within a depth, the descriptor (with the
// right-to-left and top-origin bits cleared) before the image type.
// 32-bit files are not validated at all; a 24-bit file's image type is left
// to its decoder.
Action ChooseAction(std::uint8_t pixelDepth, std::uint8_t maskedDescriptor,
                    std::uint8_t imageType) {
    const bool interleaved = (maskedDescriptor & kInterleaveMask) != 0;
    const std::uint8_t attributeBits = maskedDescriptor & kAttributeBitsMask;
    switch (pixelDepth) {
    case 8:
        if (interleaved || (attributeBits != 0 && attributeBits != 1 && attributeBits != 8))
            return Action::RefuseFail;
        if (imageType == kColorMapped || imageType == kColorMappedRle) return Action::ColorMapped;
        if (imageType == kGray || imageType == kGrayRle) return Action::Gray;
        return Action::RefuseFail;
    case 16:
        // 15- and 16-bit pixels are not decoded.
        return !interleaved && attributeBits <= 1 ? Action::RefuseNotImplemented
                                                  : Action::RefuseFail;
    case 24: return !interleaved && attributeBits == 0 ? Action::TrueColor24 : Action::RefuseFail;
    case 32: return Action::TrueColor32;
    default: return Action::RefuseFail;
    }
}

// Expects the stream at the first byte of the image data. Pixel bytes pass
// from file to image unchanged: both keep the file's blue, green, red
// (alpha) order.
HRESULT DecodeTrueColorImage(ReadingState& state, std::int32_t format) {
    const std::int32_t width = Width(state.header);
    const std::int32_t height = Height(state.header);
    zk_Image& image = *state.image;
    const HRESULT created = image.Create(format, width, height);
    if (ZK_FAILED(created)) return created;
    const std::int32_t bytesPerPixel = BytesPerPixel(format);
    switch (state.header.imageType) {
    case kTrueColor:
        return ReadUncompressedRows(*state.stream, image, width, height, bytesPerPixel);
    case kTrueColorRle:
        return ReadRunLengthRows(*state.stream, image, width, height, bytesPerPixel);
    default: return ZK_E_FILEREAD;  // a true-colour depth with another image type
    }
}

}  // namespace

HRESULT Load(ReadingState& state, zk_Stream* source, zk_Image** imageSlot) {
    if (!ReadFooterAndHeader(state, source)) return ZK_E_FILEREAD;

    state.image = *imageSlot;
    if (state.image == nullptr) {
        CreateInterface(CLSID_Image, reinterpret_cast<void**>(&state.image));
        *imageSlot = state.image;  // the caller owns it from now on, whatever follows
        if (state.image == nullptr) return E_OUTOFMEMORY;
    }

    TgaHeader& header = state.header;
    const bool topOrigin = (header.imageDescriptor & kTopOriginBit) != 0;
    // Rows are always taken left to right: the right-to-left bit is dropped.
    header.imageDescriptor &= static_cast<std::uint8_t>(~(kRightToLeftBit | kTopOriginBit));

    HRESULT decoded = S_OK;
    switch (ChooseAction(header.pixelDepth, header.imageDescriptor, header.imageType)) {
    case Action::ColorMapped: decoded = DecodeColorMapped(state); break;
    case Action::Gray: decoded = DecodeGray(state); break;
    case Action::TrueColor24: decoded = DecodeTrueColor24(state); break;
    case Action::TrueColor32: decoded = DecodeTrueColor32(state); break;
    case Action::RefuseFail: return E_FAIL;
    case Action::RefuseNotImplemented: return E_NOTIMPL;
    }
    if (ZK_FAILED(decoded)) return decoded;
    if (state.image->pixels == nullptr) return E_FAIL;
    // Decoders fill from the last image row up, so a file that stores its top
    // row first comes out upside down.
    if (topOrigin) state.image->FlipVertical();
    return decoded;
}

// 8-bit palette indices, and the file's colour map turned into the image's
// palette.
HRESULT DecodeColorMapped(ReadingState& state) {
    const bool skipped = SkipIdAndColorMap(state, false);  // the colour map is read below
    if (ColorMapLength(state.header) == 0) {
        zk_Error("color map not present");
        return ZK_E_FILEREAD;
    }
    if (!skipped) return ZK_E_FILEREAD;
    const std::int32_t width = Width(state.header);
    const std::int32_t height = Height(state.header);
    zk_Image& image = *state.image;
    const HRESULT created = image.Create(Indexed8, width, height);
    if (ZK_FAILED(created)) return created;
    if (!HasPixels(width, height)) return S_OK;  // nothing to colour
    if (image.palette == nullptr) return ZK_E_FILEREAD;
    const HRESULT mapped = ReadColorMap(*state.stream, state.header, image.palette);
    if (ZK_FAILED(mapped)) return mapped;
    return ReadIndexRows(state);
}

// 8-bit grey levels, stored as the file holds them.
HRESULT DecodeGray(ReadingState& state) {
    if (!SkipIdAndColorMap(state, true)) return ZK_E_FILEREAD;
    const HRESULT created = state.image->Create(Gray8, Width(state.header), Height(state.header));
    if (ZK_FAILED(created)) return created;
    return ReadIndexRows(state);
}

HRESULT ReadIndexRows(ReadingState& state) {
    constexpr std::int32_t kOneByte = 1;
    const std::int32_t width = Width(state.header);
    const std::int32_t height = Height(state.header);
    zk_Stream& stream = *state.stream;
    zk_Image& image = *state.image;
    switch (state.header.imageType) {
    case kColorMapped:
    case kGray: return ReadUncompressedRows(stream, image, width, height, kOneByte);
    case kColorMappedRle:
    case kGrayRle: return ReadRunLengthRows(stream, image, width, height, kOneByte);
    default: return ZK_E_FILEREAD;
    }
}

HRESULT DecodeTrueColor24(ReadingState& state) {
    if (!SkipIdAndColorMap(state, true)) return ZK_E_FILEREAD;
    return DecodeTrueColorImage(state, Bgr24);
}

HRESULT DecodeTrueColor32(ReadingState& state) {
    if (!SkipIdAndColorMap(state, true)) return ZK_E_FILEREAD;
    return DecodeTrueColorImage(state, Bgra32);
}

}  // namespace tga
