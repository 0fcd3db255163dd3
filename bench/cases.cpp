/*
 * Expands two constant tables into benchmark inputs, one case per table row for each requested
 * size. A decode row becomes a TGA file written from a generated picture, an encode row a host
 * image plus the colour-looked-up pixel copies other encoders take. Both kinds draw their pictures
 * from one cache that lives for a single MakeCases call; the cases keep them alive afterwards
 * through shared pointers. EncodeCase::Input then lends out pointers into a case, so the case must
 * outlive whatever it returns.
 */
#include "cases.h"

#include <cstring>
#include <map>
#include <tuple>
#include <utility>

#include "tga_file_writer.h"
#include "zkcore/image.h"

namespace bench {
namespace {

struct PictureKind {
    Content content;
    std::int32_t bytesPerPixel;
    bool colorMapped;
};

struct DecodeKind {
    const char* name;
    PictureKind picture;
    Compression compression;
};

// Names must stay unique across this table and kEncodeKinds: the Pillow adapter takes an equal
// case name to mean that its process already holds the bytes, and would not send the new ones.
constexpr DecodeKind kDecodeKinds[] = {
    {"raw24_photo", {Content::Photo, 3, false}, Compression::None},
    {"raw24_flat", {Content::Flat, 3, false}, Compression::None},
    {"raw32_photo", {Content::Photo, 4, false}, Compression::None},
    {"raw32_flat", {Content::Flat, 4, false}, Compression::None},
    {"raw8_gray_photo", {Content::Photo, 1, false}, Compression::None},
    {"raw8_gray_flat", {Content::Flat, 1, false}, Compression::None},
    {"raw8_cmap_photo", {Content::Photo, 1, true}, Compression::None},
    {"raw8_cmap_flat", {Content::Flat, 1, true}, Compression::None},
    {"rle24_photo", {Content::Photo, 3, false}, Compression::RunLength},
    {"rle24_flat", {Content::Flat, 3, false}, Compression::RunLength},
    {"rle32_photo", {Content::Photo, 4, false}, Compression::RunLength},
    {"rle32_flat", {Content::Flat, 4, false}, Compression::RunLength},
    {"rle8_gray_photo", {Content::Photo, 1, false}, Compression::RunLength},
    {"rle8_gray_flat", {Content::Flat, 1, false}, Compression::RunLength},
    {"rle8_cmap_photo", {Content::Photo, 1, true}, Compression::RunLength},
    {"rle8_cmap_flat", {Content::Flat, 1, true}, Compression::RunLength},
};

struct EncodeKind {
    const char* name;
    PictureKind picture;
};

// Named for the host image's format; the module writes them all as 24-bit
// files but Bgra32, which becomes a 32-bit one.
constexpr EncodeKind kEncodeKinds[] = {
    {"bgr24_photo", {Content::Photo, 3, false}},   {"bgr24_flat", {Content::Flat, 3, false}},
    {"bgra32_photo", {Content::Photo, 4, false}},  {"bgra32_flat", {Content::Flat, 4, false}},
    {"gray8_photo", {Content::Photo, 1, false}},   {"gray8_flat", {Content::Flat, 1, false}},
    {"indexed8_photo", {Content::Photo, 1, true}}, {"indexed8_flat", {Content::Flat, 1, true}},
};

// Cases that show the same picture share it.
class PictureCache {
public:
    std::shared_ptr<const Picture> Get(const PictureKind& kind, std::int32_t size) {
        // Grey and colour-mapped pictures both have one byte per pixel, so the key needs the flag
        // to keep them apart. For one size, raw24_photo, rle24_photo and bgr24_photo all reach the
        // same picture.
        const auto key = std::make_tuple(static_cast<int>(kind.content), kind.bytesPerPixel,
                                         kind.colorMapped, size);
        auto& slot = pictures_[key];
        if (slot == nullptr) {
            slot = std::make_shared<const Picture>(
                kind.colorMapped ? MakeColorMappedPicture(kind.content, size)
                                 : MakePicture(kind.content, size, kind.bytesPerPixel));
        }
        return slot;
    }

private:
    std::map<std::tuple<int, std::int32_t, bool, std::int32_t>, std::shared_ptr<const Picture>>
        pictures_;
};

// The palette is tested first, because an indexed picture's single byte per pixel would otherwise
// select Gray8.
std::int32_t HostFormat(const Picture& picture) {
    if (picture.IsColorMapped()) return Indexed8;
    switch (picture.bytesPerPixel) {
    case 1: return Gray8;
    case 4: return Bgra32;
    default: return Bgr24;
    }
}

// The caller owns the returned reference and must Release it; null when the image cannot be made
// or Create fails.
zk_Image* MakeHostImage(const Picture& picture) {
    zk::Image* image = zk::Image::New();
    if (image == nullptr) return nullptr;
    if (image->Create(HostFormat(picture), picture.width, picture.height) != S_OK) {
        image->Release();
        return nullptr;
    }
    // Palette entries hold red, green and blue in bytes 1 to 3.
    for (std::size_t i = 0; i < picture.palette.size() / 3; ++i) {
        // Entry 2 is read from bytes 6 to 8 and written to bytes 9 to 11 in reverse order; byte 8,
        // the red, lands in 9. Without a palette the loop does not run.
        const std::uint8_t* entry = &picture.palette[i * 3];  // blue, green, red
        image->palette[i * 4 + 1] = entry[2];
        image->palette[i * 4 + 2] = entry[1];
        image->palette[i * 4 + 3] = entry[0];
    }
    for (std::int32_t row = 0; row < picture.height; ++row) {
        // Each row's address is asked of the image, so its rows need not lie back to back as the
        // picture's do.
        std::memcpy(image->GetRow(row),
                    picture.pixels.data() + static_cast<std::size_t>(row) * picture.RowBytes(),
                    picture.RowBytes());
    }
    return image;
}

}  // namespace

EncodeCase::~EncodeCase() {
    if (image != nullptr) image->Release();
}

EncodeInput EncodeCase::Input() const {
    EncodeInput input;
    input.image = image;
    input.picture = picture.get();
    // True-colour and grey pixels are already stored as shown with blue first, so only
    // colour-mapped cases fill their own bgr copy.
    input.bgr = picture->IsColorMapped() ? bgr.data() : picture->pixels.data();
    input.rgb = rgb.data();
    input.caseName = name;
    input.width = picture->width;
    input.height = picture->height;
    // Indexed pixels were looked up into three bytes each, so the picture's own count of 1 would
    // be wrong for bgr and rgb.
    input.channels = picture->IsColorMapped() ? 3 : picture->bytesPerPixel;
    return input;
}

Cases MakeCases(const std::vector<std::int32_t>& sizes) {
    PictureCache cache;
    Cases cases;
    for (const std::int32_t size : sizes) {
        std::string suffix(1, '_');
        suffix += std::to_string(size);
        for (const DecodeKind& kind : kDecodeKinds) {
            DecodeCase decodeCase;
            decodeCase.name = std::string(kind.name).append(suffix);
            decodeCase.picture = cache.Get(kind.picture, size);
            decodeCase.file = WriteTgaFile(*decodeCase.picture, kind.compression);
            cases.decode.push_back(std::move(decodeCase));
        }
        for (const EncodeKind& kind : kEncodeKinds) {
            // Held by pointer because EncodeCase can be neither copied nor moved, which keeps its
            // image from being released twice.
            auto encodeCase = std::make_unique<EncodeCase>();
            encodeCase->name = std::string(kind.name).append(suffix);
            encodeCase->picture = cache.Get(kind.picture, size);
            encodeCase->rgb = ShownPixels(*encodeCase->picture, true);
            if (encodeCase->picture->IsColorMapped())
                encodeCase->bgr = ShownPixels(*encodeCase->picture, false);
            encodeCase->image = MakeHostImage(*encodeCase->picture);
            cases.encode.push_back(std::move(encodeCase));
        }
    }
    return cases;
}

}  // namespace bench
