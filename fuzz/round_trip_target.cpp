// fuzz_round_trip: the image made from the input, saved, loaded back and
// compared pixel for pixel (see harness.h).
#include <cstdint>
#include <cstring>
#include <vector>

#include "harness.h"
#include "harness_run.h"
#include "support/recording_image.h"
#include "zkcore/image.h"
#include "zkcore/memory_stream.h"
#include "zkcore_testing/allocator.h"

namespace fuzz::detail {
namespace {

// Turns one fuzz input into a plan, builds an image from it, saves that image to a memory stream,
// loads the bytes back and compares the two pictures. Broken properties are reported through
// Violated. A planned allocation failure may be armed across both Save and Load; a failure code
// from either is then accepted, but wrong pixels or stray writes are not.
constexpr std::size_t kRoundTripPrefixBytes = 5;
// The largest side Save is expected to write. A width of 32768 must be refused with a failure code
// and an empty stream.
constexpr std::int32_t kMostWritableSide = 32767;

// What one input asks for. `source` points into the input itself, so a plan must not outlive it;
// `failAllocation` of 0 means no fault.
struct RoundTripPlan {
    std::int32_t format = Gray8;
    std::int32_t width = 1;
    std::int32_t height = 1;
    bool intoRecordingImage = false;
    std::int64_t failAllocation = 0;
    const std::uint8_t* source = nullptr;
    std::size_t sourceSize = 0;

    // Repeats the source bytes without end: with 3 bytes, index 7 reads source[1]. The test for an
    // empty source keeps the modulo from dividing by zero.
    std::uint8_t SourceByte(std::size_t index) const {
        return sourceSize == 0 ? 0 : source[index % sourceSize];
    }
};

// Needs at least kRoundTripPrefixBytes bytes: one of flags, then width and height from offsets 1
// and 3. With fewer, the subtraction for `sourceSize` would wrap.
RoundTripPlan PlanRoundTrip(const std::uint8_t* data, std::size_t size) {
    RoundTripPlan plan;
    // Relies on the four formats being numbered 1 to 4 in a row: low bits of 2 give 3, Bgr24.
    plan.format = Gray8 + (data[0] & 0x03);
    plan.intoRecordingImage = (data[0] & 0x04) != 0;
    plan.failAllocation = AllocationFaultOption(data[0]);
    plan.width = static_cast<std::int32_t>(ReadU16(data + 1) % kRoundTripMostSide) + 1;
    plan.height = static_cast<std::int32_t>(ReadU16(data + 3) % kRoundTripMostSide) + 1;
    const std::uint64_t rowBytes = static_cast<std::uint64_t>(plan.width) *
                                   static_cast<std::uint64_t>(BytesPerPixel(plan.format));
    // Cuts the height, never the width, to keep the pixel budget. If the budget were 1000 bytes,
    // rows of 300 would leave 3; a single row over budget still gives height 1.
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
    // Runs on from palette to pixels, so an Indexed8 image takes its first pixel from source index
    // 1024.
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
            // Palette bytes 1 to 3 are red, green, blue, so they are read backwards: {0, 10, 20,
            // 30} becomes 30, 20, 10.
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
    // Every format but Bgra32 is saved as 24-bit, so grey and indexed originals come back as
    // Bgr24.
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
        // Compares pixel bytes only, leaving out any padding up to the stride.
        if (std::memcmp(got, expected.data(), expected.size()) != 0)
            return Violated("the saved file loaded with other pixels");
    }
    return true;
}

}  // namespace

bool RoundTripOnce(const std::uint8_t* data, std::size_t size) {
    if (size < kRoundTripPrefixBytes) return true;
    const RoundTripPlan plan = PlanRoundTrip(data, size);
    Ref<zk::Image> original(MakeOriginal(plan));
    if (!original) return Violated("the original image could not be made");
    Ref<zk_Flt2d> filter(test::NewFilter(zk_entrypoint, CLSID_FltTGA));
    if (!filter) return Violated("the factory gave no filter");
    Ref<zk::MemoryStream> saved(zk::MemoryStream::New());
    if (!saved) return Violated("no stream to save into");
    const bool faultArmed = plan.failAllocation > 0;

    // Armed only now, so that the setup above cannot use up the fault and its failures always
    // count as violations.
    ArmAllocationFault(plan.failAllocation);
    const HRESULT saveResult = filter->Save(saved.get(), original.get(), 0);
    if (plan.width > kMostWritableSide || plan.height > kMostWritableSide) {
        zk::FailNthAllocation(0);
        // A TGA header cannot count such an image: it is refused whole.
        if (ZK_SUCCEEDED(saveResult)) return Violated("Save wrote an image a TGA file cannot hold");
        if (saved->GetSize() != 0) return Violated("a refused Save wrote bytes");
        return true;
    }
    // An armed fault excuses the failure. If Save succeeds, the fault stays armed and may still
    // strike during Load.
    if (ZK_FAILED(saveResult)) {
        zk::FailNthAllocation(0);
        return faultArmed || Violated("Save failed");
    }

    Ref<zk::MemoryStream> reading(
        zk::MemoryStream::CreateOver(saved->Data(), static_cast<std::uint32_t>(saved->GetSize())));
    test::RecordingImage recording;
    zk_Image* slot = plan.intoRecordingImage ? &recording : nullptr;
    // Stands as the result when no reading stream could be made, so that case is judged like a
    // failed Load.
    HRESULT loadResult = E_OUTOFMEMORY;
    if (reading) loadResult = filter->Load(reading.get(), &slot, 0);
    zk::FailNthAllocation(0);
    // Owns only an image that Load made; `recording` lives on the stack and must not be released
    // here.
    Ref<zk_Image> made(plan.intoRecordingImage ? nullptr : slot);

    // Checked before the result code, so a Load that fails after a stray write is still reported.
    if (plan.intoRecordingImage && !recording.GuardsIntact())
        return Violated("Load wrote outside the rows");
    if (ZK_FAILED(loadResult)) return faultArmed || Violated("the saved file did not load");
    return SamePicture(*original.get(), slot);
}

}  // namespace fuzz::detail
