// fuzz_load and fuzz_read_info: the option bytes, the stream over the file,
// and the properties a Load or a ReadInfo must keep (see harness.h).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "harness.h"
#include "harness_run.h"
#include "support/recording_image.h"
#include "support/scripted_stream.h"
#include "zkcore/image.h"
#include "zkcore/memory_stream.h"
#include "zkcore_testing/allocator.h"

namespace fuzz::detail {
namespace {

enum class ImageMode { New, CallersImage, RecordingImage };

enum class StreamFault {
    None,
    FailRead,
    EmptyReadClaimingSuccess,
    ShortReadClaimingSuccess,
    FailSeek
};

struct ReadOptions {
    ImageMode imageMode = ImageMode::New;
    std::int32_t callersFormat = Gray8;
    std::int64_t failAllocation = 0;
    StreamFault streamFault = StreamFault::None;
    int faultCall = 0;
};

ReadOptions ParseReadOptions(const std::uint8_t* data) {
    ReadOptions options;
    switch (data[0] & 0x03) {
    case 1: options.imageMode = ImageMode::CallersImage; break;
    case 2: options.imageMode = ImageMode::RecordingImage; break;
    default: options.imageMode = ImageMode::New; break;
    }
    options.callersFormat = Gray8 + ((data[0] >> 2) & 0x03);
    options.failAllocation = AllocationFaultOption(data[0]);
    if ((data[1] & 0x80) != 0) {
        constexpr StreamFault kKinds[] = {
            StreamFault::FailRead, StreamFault::EmptyReadClaimingSuccess,
            StreamFault::ShortReadClaimingSuccess, StreamFault::FailSeek};
        options.streamFault = kKinds[(data[1] >> 4) & 0x03];
        options.faultCall = (data[1] & 0x0F) + 1;
    }
    return options;
}

// The stream a run reads: a memory stream over the file, or a scripted
// stream when a fault is asked for.
class InputStream {
public:
    InputStream(const std::uint8_t* file, std::size_t size, const ReadOptions& options) {
        if (options.streamFault == StreamFault::None) {
            memory_ = zk::MemoryStream::CreateOver(file, static_cast<std::uint32_t>(size));
            return;
        }
        scripted_.emplace(std::vector<std::uint8_t>(file, file + size));
        switch (options.streamFault) {
        case StreamFault::FailRead: scripted_->FailReadAt(options.faultCall); break;
        case StreamFault::EmptyReadClaimingSuccess:
            scripted_->ShortReadAt(options.faultCall, 0);
            break;
        case StreamFault::ShortReadClaimingSuccess:
            scripted_->ShortReadAt(options.faultCall, 7);
            break;
        case StreamFault::FailSeek: scripted_->FailSeekAt(options.faultCall); break;
        case StreamFault::None: break;
        }
    }
    ~InputStream() {
        if (memory_ != nullptr) memory_->Release();
    }
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;

    zk_Stream* get() {
        if (scripted_) return &*scripted_;
        return memory_;
    }

private:
    zk::MemoryStream* memory_ = nullptr;
    std::optional<test::ScriptedStream> scripted_;
};

// The host format a successful Load must give a file of this depth and type.
std::int32_t ExpectedFormat(std::uint8_t pixelDepth, std::uint8_t imageType) {
    switch (pixelDepth) {
    case 8: return imageType == 1 || imageType == 9 ? Indexed8 : Gray8;
    case 24: return Bgr24;
    case 32: return Bgra32;
    default: return 0;
    }
}

// The bytes of pixels the header at the start of `file` asks for, 0 when it
// asks for none that a decoder would create.
std::uint64_t HeaderPixelBytes(const std::uint8_t* file, std::size_t size) {
    if (size < 18) return 0;
    const std::int32_t width = ReadS16(file + 12);
    const std::int32_t height = ReadS16(file + 14);
    const std::int32_t bytesPerPixel = BytesPerPixel(ExpectedFormat(file[16], file[2]));
    if (width <= 0 || height <= 0) return 0;
    return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) *
           static_cast<std::uint64_t>(bytesPerPixel);
}

// Where the bytes of a loaded image are summed, so reading them is not
// optimised away.
volatile std::uint8_t touchedBytes = 0;

// What a successful Load must have made. `file` is trusted to be what the
// module read only when the stream had no fault.
bool CheckLoadedImage(zk_Image* image, const std::uint8_t* file, std::size_t size,
                      bool fileIsWhatWasRead) {
    if (image == nullptr) return Violated("Load succeeded without an image");
    if (image->pixels == nullptr) return Violated("Load succeeded with an image without pixels");
    if (image->width <= 0 || image->height <= 0) return Violated("Load succeeded with no rows");
    if (image->format == Indexed8 && image->palette == nullptr)
        return Violated("Load succeeded with an Indexed8 image without a palette");
    if (fileIsWhatWasRead) {
        if (size < 26) return Violated("Load succeeded on a file shorter than its footer");
        if (image->format != ExpectedFormat(file[16], file[2]))
            return Violated("Load succeeded with a format the header does not call for");
        if (image->width != ReadS16(file + 12) || image->height != ReadS16(file + 14))
            return Violated("Load succeeded with a size the header does not give");
    }
    // Every row is there and can be read whole.
    const auto rowBytes = static_cast<std::size_t>(image->width) *
                          static_cast<std::size_t>(BytesPerPixel(image->format));
    std::uint8_t sum = 0;
    for (std::int32_t row = 0; row < image->height; ++row) {
        const std::uint8_t* pixels = image->GetRow(row);
        if (pixels == nullptr) return Violated("a loaded image has a row without memory");
        for (std::size_t i = 0; i < rowBytes; ++i) sum = static_cast<std::uint8_t>(sum + pixels[i]);
    }
    touchedBytes = sum;
    return true;
}

// What a fuzz_load or fuzz_read_info run reads: the options, the file after
// them, a filter from the factory and the stream over the file. Made only
// from an input that holds the option bytes.
struct ReadRun {
    ReadRun(const std::uint8_t* data, std::size_t size)
        : options(ParseReadOptions(data)),
          file(data + kOptionBytes),
          fileSize(size - kOptionBytes),
          filter(test::NewFilter(zk_entrypoint, CLSID_FltTGA)),
          input(file, fileSize, options) {}

    // Why the run cannot go on, or nullptr when it can.
    const char* Missing() {
        if (!filter) return "the factory gave no filter";
        if (input.get() == nullptr) return "no stream over the input";
        return nullptr;
    }

    const ReadOptions options;
    const std::uint8_t* const file;
    const std::size_t fileSize;
    Ref<zk_Flt2d> filter;
    InputStream input;
};

}  // namespace

bool LoadOnce(const std::uint8_t* data, std::size_t size) {
    if (size < kOptionBytes) return true;
    ReadRun run(data, size);
    if (const char* missing = run.Missing()) return Violated(missing);

    // The image the caller hands in, if any, made before the fault is armed.
    test::RecordingImage recording;
    Ref<zk::Image> callers;
    zk_Image* slot = nullptr;
    if (run.options.imageMode == ImageMode::CallersImage) {
        callers.Reset(zk::Image::New());
        if (!callers || ZK_FAILED(callers->Create(run.options.callersFormat, 3, 2)))
            return Violated("no image of the caller's");
        slot = callers.get();
    } else if (run.options.imageMode == ImageMode::RecordingImage) {
        // The recording image keeps the host's byte limit, as a host image would.
        if (HeaderPixelBytes(run.file, run.fileSize) > kImageByteLimit)
            recording.FailCreateWith(E_INVALIDARG);
        slot = &recording;
    }
    zk_Image* const given = slot;

    ArmAllocationFault(run.options.failAllocation);
    const HRESULT result = run.filter->Load(run.input.get(), &slot, 0);
    zk::FailNthAllocation(0);
    // A new image is the caller's from the moment Load hands it back.
    Ref<zk_Image> made(given == nullptr ? slot : nullptr);

    bool held = true;
    if (result != S_OK && ZK_SUCCEEDED(result))
        held = Violated("Load answered neither S_OK nor a failure code");
    if (given != nullptr && slot != given) held = Violated("Load replaced the caller's image");
    if (run.options.imageMode == ImageMode::RecordingImage && !recording.GuardsIntact())
        held = Violated("Load wrote outside the rows or the palette");
    if (result == S_OK) {
        const bool fileIsWhatWasRead = run.options.streamFault == StreamFault::None;
        held = CheckLoadedImage(slot, run.file, run.fileSize, fileIsWhatWasRead) && held;
    }
    return held;
}

bool ReadInfoOnce(const std::uint8_t* data, std::size_t size) {
    if (size < kOptionBytes) return true;
    ReadRun run(data, size);
    if (const char* missing = run.Missing()) return Violated(missing);
    PropertySet properties;

    ArmAllocationFault(run.options.failAllocation);
    const HRESULT result = run.filter->ReadInfo(run.input.get(), &properties, 0);
    zk::FailNthAllocation(0);

    zk_value width;
    zk_value height;
    const bool hasWidth = ZK_SUCCEEDED(properties.GetValue(PROP_WIDTH, width));
    const bool hasHeight = ZK_SUCCEEDED(properties.GetValue(PROP_HEIGHT, height));
    if (ZK_FAILED(result)) {
        if (hasWidth || hasHeight) return Violated("a failed ReadInfo set a property");
        return true;
    }
    if (result != S_OK) return Violated("ReadInfo answered neither S_OK nor a failure code");
    // Without an allocation fault the property map can always be had.
    if (run.options.failAllocation == 0 && (!hasWidth || !hasHeight))
        return Violated("ReadInfo succeeded without setting width and height");
    if (run.options.streamFault != StreamFault::None) return true;
    if (run.fileSize < 26) return Violated("ReadInfo succeeded on a file shorter than its footer");
    // The header's signed 16-bit sizes, widened with their sign.
    if (hasWidth && width.GetUInt32() != static_cast<std::uint32_t>(ReadS16(run.file + 12)))
        return Violated("ReadInfo reported a width the header does not give");
    if (hasHeight && height.GetUInt32() != static_cast<std::uint32_t>(ReadS16(run.file + 14)))
        return Violated("ReadInfo reported a height the header does not give");
    return true;
}

}  // namespace fuzz::detail
