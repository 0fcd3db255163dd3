#include "pipes/piped_images.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pipes/standard_streams.h"
#include "platform/system.h"
#include "zkcore/image.h"
#include "zkcore/memory_stream.h"

namespace zkimg {
namespace {

bool HasPngSignature(const ChunkedBytes& bytes) {
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::uint8_t head[sizeof kSignature] = {};
    return bytes.CopyOut(0, head, sizeof head) == sizeof head &&
           std::memcmp(head, kSignature, sizeof kSignature) == 0;
}

// A read-only stream over bytes in chunks, which must outlive it.
class ChunkedStream final : public zk_Stream {
public:
    static ChunkedStream* New(const ChunkedBytes& bytes) {
        void* storage = jxAlloc(sizeof(ChunkedStream));
        if (storage == nullptr) return nullptr;
        return ::new (storage) ChunkedStream(bytes);
    }

    HRESULT Read(void* buffer, std::uint32_t count, std::uint32_t* got) override {
        if (got != nullptr) *got = 0;
        if (buffer == nullptr && count != 0) return E_POINTER;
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
        std::int64_t base = 0;
        if (origin == ZK_SEEK_CUR) base = position_;
        if (origin == ZK_SEEK_END) base = GetSize();
        const std::int64_t target = base + offset;
        const bool allowed =
            (origin == ZK_SEEK_SET || origin == ZK_SEEK_CUR || origin == ZK_SEEK_END) &&
            target >= 0 && target <= GetSize();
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

std::optional<FileFormat> SniffFormat(const ChunkedBytes& bytes, const ModuleCatalog& catalog,
                                      FilterSet& filters, std::string& error) {
    if (HasPngSignature(bytes)) return FileFormat{FileKind::Png, nullptr};
    const FilterClass* first = nullptr;
    for (const LoadedModule& module : catalog.Modules()) {
        for (const FilterClass& filterClass : module.classes) {
            if (!filterClass.isFilter || filterClass.probeFailure) continue;
            if (first == nullptr) first = &filterClass;
            Failure ignored;
            zk_Flt2d* filter = filters.Get(filterClass, ignored);
            if (filter == nullptr) continue;
            ImageSize size;
            const Ref<zk_Stream> stream = StreamOver(bytes);
            if (stream && ReadInfoFromStream(*filter, *stream, size, ignored))
                return FileFormat{FileKind::Filter, &filterClass};
        }
    }
    if (first != nullptr) return FileFormat{FileKind::Filter, first};
    error = "standard input is not a PNG file, and no module is there to read it";
    return std::nullopt;
}

std::optional<FileFormat> ReadPipedInput(const ModuleCatalog& catalog, FilterSet& filters,
                                         ChunkedBytes& bytes, const char* what, Failure& failure) {
    std::optional<FileFormat> format;
    if (ReadStandardInput(StandardInputLimit(zk::ImageByteLimit()), bytes, failure)) {
        std::string error;
        format = SniffFormat(bytes, catalog, filters, error);
        if (!format) failure = {what, ZK_E_FILEREAD, {error}};
    }
    failure.what = what;
    return format;
}

Ref<zk_Image> ReadImageFromMemory(const ChunkedBytes& bytes, const FileFormat& format,
                                  FilterSet& filters, Failure& failure) {
    const Ref<zk_Stream> stream = StreamOver(bytes);
    if (!stream) {
        failure = {"cannot load", E_OUTOFMEMORY, {}};
        return nullptr;
    }
    if (format.kind == FileKind::Png) return ReadPngFrom(*stream, failure);
    zk_Flt2d* filter = filters.Get(*format.filterClass, failure);
    if (filter == nullptr) return nullptr;
    return LoadFromStream(*filter, format.filterClass->info.classId, *stream, failure);
}

bool ReadSizeFromMemory(const ChunkedBytes& bytes, const FileFormat& format, FilterSet& filters,
                        ImageSize& size, Failure& failure) {
    const Ref<zk_Stream> stream = StreamOver(bytes);
    if (!stream) {
        failure = {"cannot read the image information", E_OUTOFMEMORY, {}};
        return false;
    }
    if (format.kind == FileKind::Png) return ReadPngSizeFrom(*stream, size, failure);
    zk_Flt2d* filter = filters.Get(*format.filterClass, failure);
    if (filter == nullptr) return false;
    return ReadInfoFromStream(*filter, *stream, size, failure);
}

bool WriteImageToMemory(zk_Image& image, const FileFormat& format, FilterSet& filters,
                        std::vector<std::uint8_t>& bytes, Failure& failure) {
    if (format.kind == FileKind::Filter) {
        zk_Flt2d* filter = filters.Get(*format.filterClass, failure);
        if (filter == nullptr) return false;
        const Ref<zk::MemoryStream> stream(zk::MemoryStream::New());
        if (!stream) {
            failure = {"cannot write", E_OUTOFMEMORY, {}};
            return false;
        }
        if (!SaveToStream(*filter, format.filterClass->info.classId, image, *stream, failure))
            return false;
        bytes = stream->Bytes();
        return true;
    }
    sys::CapturedFile memory;
    if (memory.File() == nullptr) {
        failure = {"cannot write", E_OUTOFMEMORY, {}};
        return false;
    }
    const bool written = format.kind == FileKind::Png ? WritePngTo(image, memory.File(), failure)
                                                      : WritePamTo(image, memory.File(), failure);
    if (written && !memory.Finish(bytes)) {
        failure = {"cannot write", E_OUTOFMEMORY, {}};
        return false;
    }
    return written;
}

}  // namespace zkimg
