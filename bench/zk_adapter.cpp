// Our module behind the benchmarks' adapter signatures.
#include <cstdint>
#include <cstring>
#include <vector>

#include "adapters.h"
#include "filter/flt_tga.h"
#include "module/factory.h"
#include "zkcore/memory_stream.h"

namespace bench {
namespace {

// One filter object for the process, as a host keeps one per class.
class FilterHolder {
public:
    // A failed creation leaves the pointer null, and ZkDecode and ZkEncode then return false.
    FilterHolder() {
        void* object = nullptr;
        if (tga::CreateFltTGA(CLSID_FltTGA, &object) == S_OK)
            filter_ = static_cast<zk_Flt2d*>(object);
    }
    ~FilterHolder() {
        if (filter_ != nullptr) filter_->Release();
    }
    // A copy would release the same single reference a second time.
    FilterHolder(const FilterHolder&) = delete;
    FilterHolder& operator=(const FilterHolder&) = delete;
    zk_Flt2d* Get() const { return filter_; }

private:
    zk_Flt2d* filter_ = nullptr;
};

zk_Flt2d* Filter() {
    // Built on the first call, which the benchmarks make in their check or warm-up, so the timed
    // runs do not pay for it.
    static FilterHolder holder;
    return holder.Get();
}

// The image's pixels as shown, blue first: Indexed8 looked up in the palette
// (whose entries hold red, green and blue in bytes 1 to 3).
void KeepShown(zk_Image& image, std::vector<std::uint8_t>& keep) {
    keep.clear();
    const std::int32_t bytesPerPixel = BytesPerPixel(image.format);
    const auto rowBytes =
        static_cast<std::size_t>(image.width) * static_cast<std::size_t>(bytesPerPixel);
    for (std::int32_t row = 0; row < image.height; ++row) {
        // Rows are fetched one by one and cut to the pixel bytes, so padding between rows would
        // not reach the result.
        const std::uint8_t* pixels = image.GetRow(row);
        if (image.format != Indexed8) {
            keep.insert(keep.end(), pixels, pixels + rowBytes);
            continue;
        }
        for (std::size_t x = 0; x < rowBytes; ++x) {
            // Entries are 4 bytes wide: index 5 starts at byte 20, and blue, green and red come
            // from bytes 23, 22 and 21.
            const std::uint8_t* entry = image.palette + std::size_t{pixels[x]} * 4;
            keep.insert(keep.end(), {entry[3], entry[2], entry[1]});
        }
    }
}

}  // namespace

bool ZkDecode(const std::uint8_t* file, std::size_t size, Output& out) {
    zk_Flt2d* filter = Filter();
    zk::MemoryStream* stream = zk::MemoryStream::CreateOver(file, static_cast<std::uint32_t>(size));
    if (filter == nullptr || stream == nullptr) {
        if (stream != nullptr) stream->Release();
        return false;
    }
    // Load gets a local copy of the pointer, so out.image still tells below whether the image is
    // the caller's or a new one.
    zk_Image* image = out.image;
    const HRESULT result = filter->Load(stream, &image, 0);
    stream->Release();
    const bool loaded = result == S_OK && image != nullptr;
    // The pixels are copied out before a new image is released.
    if (loaded && out.keep != nullptr) KeepShown(*image, *out.keep);
    // An image Load created belongs to us.
    if (image != nullptr && image != out.image) image->Release();
    return loaded;
}

bool ZkEncode(const EncodeInput& in, EncodeOutput& out) {
    zk_Flt2d* filter = Filter();
    if (out.stream == nullptr) out.stream = zk::MemoryStream::New();
    if (filter == nullptr || out.stream == nullptr) return false;
    // The stream is reused from run to run; without the rewind each file would land behind the
    // previous one.
    out.stream->Seek(0, ZK_SEEK_SET, nullptr);
    if (filter->Save(out.stream, in.image, 0) < 0) return false;
    if (out.keep != nullptr) {
        // The position after Save marks the end of this file, even if a longer earlier one left
        // bytes beyond it.
        const auto length = static_cast<std::size_t>(out.stream->Tell());
        out.keep->assign(out.stream->Data(), out.stream->Data() + length);
    }
    return true;
}

void ReleaseZkOutput(EncodeOutput& out) {
    // The stream is null when another encoder ran. Clearing it afterwards makes a second call
    // harmless and lets ZkEncode start a new one.
    if (out.stream != nullptr) out.stream->Release();
    out.stream = nullptr;
}

}  // namespace bench
