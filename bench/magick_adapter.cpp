// ImageMagick's MagickWand behind the benchmarks' adapter signatures, when
// the benchmarks were built with it; otherwise every call refuses.
#include <cstddef>
#include <cstdint>

#include "adapters.h"

#if ZK_BENCH_HAVE_MAGICKWAND
#include <wand/MagickWand.h>

#include <cstring>

namespace bench {
namespace {

// Started once; one thread, so it is measured as the other decoders are.
bool Started() {
    static const bool started = [] {
        MagickWandGenesis();
        SetMagickResourceLimit(ThreadResource, 1);
        return true;
    }();
    return started;
}

const char* ChannelMap(std::int32_t channels) {
    switch (channels) {
    case 1: return "I";
    case 4: return "BGRA";
    default: return "BGR";
    }
}

}  // namespace

bool HaveMagick() { return Started(); }

const char* MagickLibraryVersion() {
    size_t number = 0;
    return MagickGetVersion(&number);
}

bool MagickDecode(const std::uint8_t* file, std::size_t size, Output& out) {
    if (!Started()) return false;
    MagickWand* wand = NewMagickWand();
    // A TGA file has no signature at its start: name the format.
    MagickSetFormat(wand, "TGA");
    // ImageMagick keeps the rows in file order and notes the origin; turning
    // the picture upright is the caller's step.
    bool decoded = MagickReadImageBlob(wand, file, size) == MagickTrue &&
                   MagickAutoOrientImage(wand) == MagickTrue;
    if (decoded) {
        const size_t width = MagickGetImageWidth(wand);
        const size_t height = MagickGetImageHeight(wand);
        const size_t bytes = width * height * static_cast<size_t>(out.channels);
        if (out.buffer.size() < bytes) out.buffer.resize(bytes);
        decoded = MagickExportImagePixels(wand, 0, 0, width, height, ChannelMap(out.channels),
                                          CharPixel, out.buffer.data()) == MagickTrue;
        if (decoded && out.keep != nullptr)
            out.keep->assign(out.buffer.begin(),
                             out.buffer.begin() + static_cast<std::ptrdiff_t>(bytes));
    }
    DestroyMagickWand(wand);
    return decoded;
}

bool MagickEncode(const EncodeInput& in, EncodeOutput& out) {
    if (!Started()) return false;
    MagickWand* wand = NewMagickWand();
    bool encoded =
        MagickConstituteImage(wand, static_cast<size_t>(in.width), static_cast<size_t>(in.height),
                              ChannelMap(in.channels), CharPixel, in.bgr) == MagickTrue &&
        // Without an orientation the file claims bottom-left while
        // its rows go top first.
        MagickSetImageOrientation(wand, TopLeftOrientation) == MagickTrue &&
        MagickSetImageFormat(wand, "TGA") == MagickTrue &&
        MagickSetImageCompression(wand, RLECompression) == MagickTrue;
    if (encoded) {
        size_t length = 0;
        unsigned char* blob = MagickGetImageBlob(wand, &length);
        encoded = blob != nullptr;
        if (encoded && out.keep != nullptr) out.keep->assign(blob, blob + length);
        if (blob != nullptr) MagickRelinquishMemory(blob);
    }
    DestroyMagickWand(wand);
    return encoded;
}

}  // namespace bench

#else

namespace bench {
bool HaveMagick() { return false; }
const char* MagickLibraryVersion() { return "not built"; }
bool MagickDecode(const std::uint8_t*, std::size_t, Output&) { return false; }
bool MagickEncode(const EncodeInput&, EncodeOutput&) { return false; }
}  // namespace bench

#endif
