/*
 * Opens a file by path and passes its stream to the codec's own Read or ReadSize; when opening
 * fails, the codec is not called.
 */
#include "codecs/codec.h"

#include <algorithm>

#include "codecs/codec_files.h"

namespace zkimg {

// The sides are widened before multiplying: 50000 by 50000 at 4 bytes is 10000000000, too large
// for 32 bits. A negative side counts as 0.
std::uint64_t PixelBytes(const ImageSize& size, std::int32_t format) {
    return static_cast<std::uint64_t>(std::max(size.width, 0)) *
           static_cast<std::uint64_t>(std::max(size.height, 0)) *
           static_cast<std::uint64_t>(BytesPerPixel(format));
}

Ref<zk_Image> Codec::ReadFile(const std::string& path, Failure& failure, ExpectedFile expected) {
    const Ref<zk::FileStream> input =
        OpenFileStream(path, zk::FileStream::Mode::Read, "cannot load", failure, expected);
    if (!input) return nullptr;
    input->SetBufferSize(kFileBufferBytes);
    return Read(*input, failure);
}

bool Codec::ReadFileSize(const std::string& path, ImageSize& size, Failure& failure,
                         ExpectedFile expected) {
    const Ref<zk::FileStream> input = OpenFileStream(
        path, zk::FileStream::Mode::Read, "cannot read the image information", failure, expected);
    if (!input) return false;
    return ReadSize(*input, size, failure);
}

}  // namespace zkimg
