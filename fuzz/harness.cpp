// The fuzz targets' shared harness: option bytes, the objects of one run,
// and the properties each target checks (see harness.h).
#include "harness.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "filter/flt_tga.h"
#include "module/factory.h"
#include "support/recording_image.h"
#include "support/scripted_stream.h"
#include "zk/filter.h"
#include "zkcore/allocator.h"
#include "zkcore/error.h"
#include "zkcore/image.h"
#include "zkcore/memory_stream.h"

namespace fuzz {
namespace {

// Says which property did not hold; the caller returns false.
bool Violated(const char* what) {
    std::fprintf(stderr, "fuzz: property violated: %s\n", what);
    return false;
}

void DiscardMessage(const char*, void*) {}

// One run's surroundings: a quiet error sink and the image byte limit while
// it lasts; afterwards the allocator hook is off and every block taken during
// the run must have been given back.
class RunScope {
public:
    RunScope() : previousLimit_(zk::ImageByteLimit()), liveAtStart_(zk::LiveAllocationCount()) {
        zk::SetErrorSink(DiscardMessage, nullptr);
        zk::SetImageByteLimit(kImageByteLimit);
    }
    ~RunScope() {
        zk::FailNthAllocation(0);
        zk::SetImageByteLimit(previousLimit_);
        zk::SetErrorSink(nullptr, nullptr);
    }
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

    // Call once every object of the run is gone.
    bool Finish(bool held) const {
        zk::FailNthAllocation(0);
        if (zk::LiveAllocationCount() != liveAtStart_)
            return Violated("blocks were not given back");
        return held;
    }

private:
    std::uint64_t previousLimit_;
    std::int64_t liveAtStart_;
};

// One reference to a host object, released at scope end.
template <typename T>
class Ref {
public:
    explicit Ref(T* object = nullptr) : object_(object) {}
    ~Ref() {
        if (object_ != nullptr) object_->Release();
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;

    // Takes over `object`'s reference, releasing the one held before.
    void Reset(T* object) {
        if (object_ != nullptr) object_->Release();
        object_ = object;
    }
    T* get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_;
};

// A filter object from the module's factory, held as a host holds it.
zk_Flt2d* NewFilter() {
    void* object = nullptr;
    if (ZK_FAILED(tga::CreateFltTGA(CLSID_FltTGA, &object))) return nullptr;
    return static_cast<zk_FltTGA*>(object);
}

// A property set for ReadInfo: the host's root object and its property map.
class PropertySet final : public jxUnknown {
public:
    PropertySet() = default;
    ~PropertySet() = default;
    void Destroy() override {}  // lives on the stack
};

// The n-th allocation from now fails; 0 leaves the allocator alone.
void ArmAllocationFault(std::int64_t n) {
    if (n > 0) zk::FailNthAllocation(n);
}

std::int64_t AllocationFaultOption(std::uint8_t options) {
    return (options & 0x80) != 0 ? ((options >> 4) & 0x07) + 1 : 0;
}

std::int32_t ReadS16(const std::uint8_t* bytes) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8));
}

std::uint32_t ReadU16(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0] | bytes[1] << 8);
}

// ---------------------------------------------------------------------------
// fuzz_load and fuzz_read_info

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
          filter(NewFilter()),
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

// ---------------------------------------------------------------------------
// fuzz_round_trip

constexpr std::size_t kRoundTripPrefixBytes = 5;
constexpr std::int32_t kMostWritableSide = 32767;

struct RoundTripPlan {
    std::int32_t format = Gray8;
    std::int32_t width = 1;
    std::int32_t height = 1;
    bool intoRecordingImage = false;
    std::int64_t failAllocation = 0;
    const std::uint8_t* source = nullptr;
    std::size_t sourceSize = 0;

    std::uint8_t SourceByte(std::size_t index) const {
        return sourceSize == 0 ? 0 : source[index % sourceSize];
    }
};

RoundTripPlan PlanRoundTrip(const std::uint8_t* data, std::size_t size) {
    RoundTripPlan plan;
    plan.format = Gray8 + (data[0] & 0x03);
    plan.intoRecordingImage = (data[0] & 0x04) != 0;
    plan.failAllocation = AllocationFaultOption(data[0]);
    plan.width = static_cast<std::int32_t>(ReadU16(data + 1) % kRoundTripMostSide) + 1;
    plan.height = static_cast<std::int32_t>(ReadU16(data + 3) % kRoundTripMostSide) + 1;
    const std::uint64_t rowBytes = static_cast<std::uint64_t>(plan.width) *
                                   static_cast<std::uint64_t>(BytesPerPixel(plan.format));
    if (rowBytes * static_cast<std::uint64_t>(plan.height) > kRoundTripPixelBytes) {
        const std::uint64_t rows = kRoundTripPixelBytes / rowBytes;
        plan.height = rows > 0 ? static_cast<std::int32_t>(rows) : 1;
    }
    plan.source = data + kRoundTripPrefixBytes;
    plan.sourceSize = size - kRoundTripPrefixBytes;
    return plan;
}

// The image of the plan: the palette first, then the pixels row by row, from
// the source bytes repeated.
zk::Image* MakeOriginal(const RoundTripPlan& plan) {
    zk::Image* image = zk::Image::New();
    if (image == nullptr) return nullptr;
    if (ZK_FAILED(image->Create(plan.format, plan.width, plan.height))) {
        image->Release();
        return nullptr;
    }
    std::size_t next = 0;
    if (image->palette != nullptr) {
        for (std::size_t i = 0; i < static_cast<std::size_t>(kPaletteEntries) * 4; ++i)
            image->palette[i] = plan.SourceByte(next++);
    }
    const auto rowBytes =
        static_cast<std::size_t>(plan.width) * static_cast<std::size_t>(BytesPerPixel(plan.format));
    for (std::int32_t row = 0; row < plan.height; ++row) {
        std::uint8_t* pixels = image->GetRow(row);
        for (std::size_t i = 0; i < rowBytes; ++i) pixels[i] = plan.SourceByte(next++);
    }
    return image;
}

// The row the file must give back for `row` of the original: grey levels
// and palette entries as blue, green, red; Bgr24 and Bgra32 as they are.
void ExpectedRow(zk_Image& original, std::int32_t row, std::vector<std::uint8_t>& expected) {
    const std::uint8_t* source = original.GetRow(row);
    const auto width = static_cast<std::size_t>(original.width);
    switch (original.format) {
    case Gray8:
        expected.resize(3 * width);
        for (std::size_t x = 0; x < width; ++x)
            expected[3 * x] = expected[3 * x + 1] = expected[3 * x + 2] = source[x];
        break;
    case Indexed8:
        expected.resize(3 * width);
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint8_t* entry = original.palette + 4 * static_cast<std::size_t>(source[x]);
            expected[3 * x] = entry[3];
            expected[3 * x + 1] = entry[2];
            expected[3 * x + 2] = entry[1];
        }
        break;
    default: {
        const std::size_t rowBytes =
            width * static_cast<std::size_t>(BytesPerPixel(original.format));
        expected.assign(source, source + rowBytes);
        break;
    }
    }
}

bool SamePicture(zk_Image& original, zk_Image* loaded) {
    if (loaded == nullptr || loaded->pixels == nullptr)
        return Violated("the saved file loaded without pixels");
    const std::int32_t expectedFormat = original.format == Bgra32 ? Bgra32 : Bgr24;
    if (loaded->format != expectedFormat)
        return Violated("the saved file loaded in another format");
    if (loaded->width != original.width || loaded->height != original.height)
        return Violated("the saved file loaded at another size");
    std::vector<std::uint8_t> expected;
    for (std::int32_t row = 0; row < original.height; ++row) {
        const std::uint8_t* got = loaded->GetRow(row);
        if (got == nullptr) return Violated("a loaded row has no memory");
        ExpectedRow(original, row, expected);
        if (std::memcmp(got, expected.data(), expected.size()) != 0)
            return Violated("the saved file loaded with other pixels");
    }
    return true;
}

bool RoundTripOnce(const std::uint8_t* data, std::size_t size) {
    if (size < kRoundTripPrefixBytes) return true;
    const RoundTripPlan plan = PlanRoundTrip(data, size);
    Ref<zk::Image> original(MakeOriginal(plan));
    if (!original) return Violated("the original image could not be made");
    Ref<zk_Flt2d> filter(NewFilter());
    if (!filter) return Violated("the factory gave no filter");
    Ref<zk::MemoryStream> saved(zk::MemoryStream::New());
    if (!saved) return Violated("no stream to save into");
    const bool faultArmed = plan.failAllocation > 0;

    ArmAllocationFault(plan.failAllocation);
    const HRESULT saveResult = filter->Save(saved.get(), original.get(), 0);
    if (plan.width > kMostWritableSide || plan.height > kMostWritableSide) {
        zk::FailNthAllocation(0);
        // A TGA header cannot count such an image: it is refused whole.
        if (ZK_SUCCEEDED(saveResult)) return Violated("Save wrote an image a TGA file cannot hold");
        if (saved->GetSize() != 0) return Violated("a refused Save wrote bytes");
        return true;
    }
    if (ZK_FAILED(saveResult)) {
        zk::FailNthAllocation(0);
        return faultArmed || Violated("Save failed");
    }

    Ref<zk::MemoryStream> reading(
        zk::MemoryStream::CreateOver(saved->Data(), static_cast<std::uint32_t>(saved->GetSize())));
    test::RecordingImage recording;
    zk_Image* slot = plan.intoRecordingImage ? &recording : nullptr;
    HRESULT loadResult = E_OUTOFMEMORY;
    if (reading) loadResult = filter->Load(reading.get(), &slot, 0);
    zk::FailNthAllocation(0);
    Ref<zk_Image> made(plan.intoRecordingImage ? nullptr : slot);

    if (plan.intoRecordingImage && !recording.GuardsIntact())
        return Violated("Load wrote outside the rows");
    if (ZK_FAILED(loadResult)) return faultArmed || Violated("the saved file did not load");
    return SamePicture(*original.get(), slot);
}

}  // namespace

bool RunLoad(const std::uint8_t* data, std::size_t size) {
    const RunScope scope;
    const bool held = LoadOnce(data, size);
    return scope.Finish(held);
}

bool RunReadInfo(const std::uint8_t* data, std::size_t size) {
    const RunScope scope;
    const bool held = ReadInfoOnce(data, size);
    return scope.Finish(held);
}

bool RunRoundTrip(const std::uint8_t* data, std::size_t size) {
    const RunScope scope;
    const bool held = RoundTripOnce(data, size);
    return scope.Finish(held);
}

TargetFunction FindTarget(std::string_view name) {
    struct Entry {
        std::string_view name;
        TargetFunction function;
    };
    static constexpr Entry kTargets[] = {
        {"fuzz_load", RunLoad}, {"fuzz_read_info", RunReadInfo}, {"fuzz_round_trip", RunRoundTrip}};
    for (const Entry& entry : kTargets) {
        if (entry.name == name) return entry.function;
    }
    return nullptr;
}

}  // namespace fuzz
