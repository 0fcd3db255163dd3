#include "cases.h"

#include <cstring>
#include <map>
#include <tuple>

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

constexpr DecodeKind kDecodeKinds[] = {
    {"raw24", {Content::Photo, 3, false}, Compression::None},
    {"raw32", {Content::Photo, 4, false}, Compression::None},
    {"raw8_gray", {Content::Photo, 1, false}, Compression::None},
    {"rle24_photo", {Content::Photo, 3, false}, Compression::RunLength},
    {"rle24_flat", {Content::Flat, 3, false}, Compression::RunLength},
    {"rle32_photo", {Content::Photo, 4, false}, Compression::RunLength},
    {"rle32_flat", {Content::Flat, 4, false}, Compression::RunLength},
    {"rle8_cmap_photo", {Content::Photo, 1, true}, Compression::RunLength},
    {"rle8_cmap_flat", {Content::Flat, 1, true}, Compression::RunLength},
    {"rle8_gray_photo", {Content::Photo, 1, false}, Compression::RunLength},
};

struct EncodeKind {
    const char* name;
    PictureKind picture;
};

constexpr EncodeKind kEncodeKinds[] = {
    {"rle24_photo", {Content::Photo, 3, false}},
    {"rle24_flat", {Content::Flat, 3, false}},
    {"rle32_photo", {Content::Photo, 4, false}},
    {"rle32_flat", {Content::Flat, 4, false}},
};

// Cases that show the same picture share it.
class PictureCache {
public:
    std::shared_ptr<const Picture> Get(const PictureKind& kind, std::int32_t size) {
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

zk_Image* MakeHostImage(const Picture& picture) {
    zk::Image* image = zk::Image::New();
    if (image == nullptr) return nullptr;
    const std::int32_t format = picture.bytesPerPixel == 4 ? Bgra32 : Bgr24;
    if (image->Create(format, picture.width, picture.height) != S_OK) {
        image->Release();
        return nullptr;
    }
    for (std::int32_t row = 0; row < picture.height; ++row) {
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
    input.bgr = picture->pixels.data();
    input.rgb = rgb.data();
    input.width = picture->width;
    input.height = picture->height;
    input.channels = picture->bytesPerPixel;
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
            auto encodeCase = std::make_unique<EncodeCase>();
            encodeCase->name = std::string(kind.name).append(suffix);
            encodeCase->picture = cache.Get(kind.picture, size);
            encodeCase->rgb = ShownPixels(*encodeCase->picture, true);
            encodeCase->image = MakeHostImage(*encodeCase->picture);
            cases.encode.push_back(std::move(encodeCase));
        }
    }
    return cases;
}

}  // namespace bench
