/*
 * Holds what the codecs share: the pixel byte count and the path-based calls, which open the file
 * and pass it on to the codec's own Read, ReadSize or Write. A failed open sets the failure and
 * ends the call before the codec sees anything.
 */
#include "codecs/codec.h"

#include <algorithm>

#include "codecs/codec_files.h"
#include "platform/files.h"

namespace zkimg {

std::uint64_t PixelBytes(const ImageSize& size, std::int32_t format) {
    // Widened before multiplying, since the product can pass 32 bits: 40000 x 40000 at 4 bytes is
    // 6,400,000,000.
    return static_cast<std::uint64_t>(std::max(size.width, 0)) *
           static_cast<std::uint64_t>(std::max(size.height, 0)) *
           static_cast<std::uint64_t>(BytesPerPixel(format));
}

bool Codec::ReadInto(zk_Stream&, zk_Image&, Failure& failure) {
    failure = {"cannot load", E_NOTIMPL, {"this reader makes its own images"}};
    return false;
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

bool Codec::WriteFile(zk_Image& image, const std::string& path, Failure& failure) {
    std::string reason;
    const std::intptr_t handle = sys::CreateForWriting(path, reason);
    if (handle == -1) {
        failure = {"cannot write", E_FAIL, {"cannot open " + path + ": " + reason}};
        return false;
    }
    // Write takes the handle over and closes it, so nothing is closed here.
    return Write(image, handle, failure);
}

}  // namespace zkimg
