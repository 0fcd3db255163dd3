/*
 * Lets codecs work on an image file held in memory by showing its chunks to them as a read-only
 * zk_Stream. ReadPipedInput fills a ChunkedBytes from standard input and tells its format; the
 * same bytes can then be decoded or measured, each time over a new stream that starts at position
 * 0. The streams borrow the bytes, so the ChunkedBytes must stay alive and unchanged while one is
 * in use.
 */
#include "pipes/piped_images.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "pipes/standard_streams.h"
#include "zkcore/image.h"
#include "zkcore/stream_position.h"

namespace zkimg {
namespace {

// A read-only stream over bytes in chunks, which must outlive it.
class ChunkedStream final : public zk_Stream {
public:
    static ChunkedStream* New(const ChunkedBytes& bytes) {
        // Memory from jxAlloc and placement new, because Destroy gives the memory back with
        // jxFree; an ordinary new would not match it.
        void* storage = jxAlloc(sizeof(ChunkedStream));
        if (storage == nullptr) return nullptr;
        return ::new (storage) ChunkedStream(bytes);
    }

    HRESULT Read(void* buffer, std::uint32_t count, std::uint32_t* got) override {
        if (got != nullptr) *got = 0;
        if (buffer == nullptr && count != 0) return E_POINTER;
        // CopyOut stops at the end of the bytes. With 10 held and the position at 8, a request for
        // 4 delivers 2, moves to 10 and returns S_FALSE.
        const auto delivered = static_cast<std::uint32_t>(bytes_.CopyOut(position_, buffer, count));
        position_ += delivered;
        if (got != nullptr) *got = delivered;
        return delivered == count ? S_OK : S_FALSE;
    }
    HRESULT Write(const void*, std::uint32_t, std::uint32_t* written) override {
        if (written != nullptr) *written = 0;
        return E_FAIL;
    }
    HRESULT Seek(std::int32_t offset, std::int32_t origin, std::uint32_t* position) override {
        // A negative target marks a seek that is refused: the position stays where it was, and is
        // still reported.
        const std::int64_t target = zk::SeekTarget(offset, origin, position_, GetSize());
        const bool allowed = target >= 0;
        if (allowed) position_ = static_cast<std::uint32_t>(target);
        if (position != nullptr) *position = position_;
        return allowed ? S_OK : E_INVALIDARG;
    }
    std::int32_t Tell() override { return static_cast<std::int32_t>(position_); }
    // Standard input is read within a 2 GiB limit, so the size fits.
    std::int32_t GetSize() override { return static_cast<std::int32_t>(bytes_.Size()); }
    void Destroy() override {
        this->~ChunkedStream();
        jxFree(this);
    }

private:
    explicit ChunkedStream(const ChunkedBytes& bytes) : bytes_(bytes) {}
    ~ChunkedStream() = default;

    const ChunkedBytes& bytes_;
    std::uint32_t position_ = 0;
};

Ref<zk_Stream> StreamOver(const ChunkedBytes& bytes) {
    return Ref<zk_Stream>(ChunkedStream::New(bytes));
}

}  // namespace

std::optional<FileFormat> ReadPipedInput(const ModuleCatalog& catalog, CodecSet& codecs,
                                         ChunkedBytes& bytes, const char* what, Failure& failure) {
    std::optional<FileFormat> format;
    // Each call of the lambda makes a new stream, so a probe starts at the first byte wherever an
    // earlier one stopped.
    if (ReadStandardInput(StandardInputLimit(zk::ImageByteLimit()), bytes, failure))
        format = SniffFormat([&] { return StreamOver(bytes); }, catalog, codecs, failure);
    failure.what = what;
    return format;
}

Ref<zk_Image> ReadImageFromMemory(const ChunkedBytes& bytes, Codec& codec, Failure& failure) {
    const Ref<zk_Stream> stream = StreamOver(bytes);
    if (!stream) {
        failure = {"cannot load", E_OUTOFMEMORY, {}};
        return nullptr;
    }
    return codec.Read(*stream, failure);
}

bool ReadSizeFromMemory(const ChunkedBytes& bytes, Codec& codec, ImageSize& size,
                        Failure& failure) {
    const Ref<zk_Stream> stream = StreamOver(bytes);
    if (!stream) {
        failure = {"cannot read the image information", E_OUTOFMEMORY, {}};
        return false;
    }
    return codec.ReadSize(*stream, size, failure);
}

}  // namespace zkimg
