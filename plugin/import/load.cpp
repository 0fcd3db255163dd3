// Load: read a TGA file into the caller's image or a new one, choosing one
// decoder by pixel depth, image descriptor and image type.
#include "filter/flt_tga.h"

namespace {

enum class Action { ColorMapped, Gray, TrueColor24, TrueColor32, RefuseFail, RefuseNotImplemented };

// The depth is tested first; within a depth, the descriptor (with the
// right-to-left and top-origin bits cleared) before the image type.
// 32-bit files are not validated at all; a 24-bit file's image type is left
// to its decoder.
Action ChooseAction(std::uint8_t pixelDepth, std::uint8_t maskedDescriptor,
                    std::uint8_t imageType) {
    switch (pixelDepth) {
    case 8:
        if (maskedDescriptor != 0 && maskedDescriptor != 1 && maskedDescriptor != 8)
            return Action::RefuseFail;
        if (imageType == tga::kColorMapped || imageType == tga::kColorMappedRle)
            return Action::ColorMapped;
        if (imageType == tga::kGray || imageType == tga::kGrayRle) return Action::Gray;
        return Action::RefuseFail;
    case 16:
        // 15- and 16-bit pixels are not decoded.
        return maskedDescriptor <= 1 ? Action::RefuseNotImplemented : Action::RefuseFail;
    case 24: return maskedDescriptor == 0 ? Action::TrueColor24 : Action::RefuseFail;
    case 32: return Action::TrueColor32;
    default: return Action::RefuseFail;
    }
}

}  // namespace

HRESULT zk_FltTGA::Load(zk_Stream* source, zk_Image** imageSlot, std::int32_t) {
    if (!ReadFooterAndHeader(source)) return ZK_E_FILEREAD;

    image = *imageSlot;
    if (image == nullptr) {
        CreateInterface(CLSID_Image, reinterpret_cast<void**>(&image));
        *imageSlot = image;  // the caller owns it from now on, whatever follows
        if (image == nullptr) return E_OUTOFMEMORY;
    }

    const bool topOrigin = (header.imageDescriptor & tga::kTopOriginBit) != 0;
    // Rows are always taken left to right: the right-to-left bit is dropped.
    header.imageDescriptor &=
        static_cast<std::uint8_t>(~(tga::kRightToLeftBit | tga::kTopOriginBit));

    HRESULT decoded = S_OK;
    switch (ChooseAction(header.pixelDepth, header.imageDescriptor, header.imageType)) {
    case Action::ColorMapped: decoded = DecodeColorMapped(); break;
    case Action::Gray: decoded = DecodeGray(); break;
    case Action::TrueColor24: decoded = DecodeTrueColor24(); break;
    case Action::TrueColor32: decoded = DecodeTrueColor32(); break;
    case Action::RefuseFail: return E_FAIL;
    case Action::RefuseNotImplemented: return E_NOTIMPL;
    }
    if (ZK_FAILED(decoded)) return decoded;
    if (image->pixels == nullptr) return E_FAIL;
    // Decoders fill from the last image row up, so a file that stores its top
    // row first comes out upside down.
    if (topOrigin) image->FlipVertical();
    return decoded;
}
