// Fault sweep: Load of a file of every layout, and Save of every image
// format, run once for each allocation and each stream call the operation
// makes, with exactly that one failing (or, for reads, coming back short),
// until a run completes without meeting its fault. Every run must answer
// S_OK or a failure code, give back every block and every stream reference,
// and write nothing outside the image's rows and palette; a run that answers
// S_OK despite its fault must have produced exactly what a run without
// faults produces.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "picture.h"
#include "support/recording_error_sink.h"
#include "support/recording_image.h"
#include "support/scripted_stream.h"
#include "support/tga_filter.h"
#include "tga_layouts.h"
#include "zk/api.h"
#include "zkcore/image.h"
#include "zkcore/result.h"
#include "zkcore_testing/allocator.h"

namespace {

using robustness::Capture;
using robustness::Picture;
using robustness::TgaLayout;
using test::Bytes;

// No operation on these small files comes near this many steps; a sweep
// that does has lost its way.
constexpr std::int64_t kMostSteps = 2000;

using Script = std::function<void(test::ScriptedStream&)>;
const Script kNoFault = [](test::ScriptedStream&) {};

// After an operation run with FailNthAllocation(n): true when its n-th
// allocation is still to come, that is when the operation made n - 1
// allocations and met no fault. Sweeping n upwards, the first run for
// which this holds is the first that completed without a fault.
bool AllocationFaultUnused() {
    void* probe = jxAlloc(1);
    jxFree(probe);
    return probe == nullptr;
}

std::string Hex(HRESULT result) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
    return text;
}

// ---------------------------------------------------------------------------
// Load

enum class Into { NewImage, RecordingImage };

struct LoadRun {
    Picture picture;
    bool allocationFaultUnused = false;
    std::vector<std::uint32_t> readSizes;
    int seekCalls = 0;
    std::vector<std::string> messages;
};

// One Load of `file` through a new filter, on a scripted stream, with the
// `failAllocation`-th allocation failing (0: none). Checks what every run
// must hold, whatever its fault.
LoadRun RunLoad(const Bytes& file, Into into, std::int64_t failAllocation, const Script& script) {
    const std::int64_t liveAtStart = zk::LiveAllocationCount();
    LoadRun run;
    {
        const test::RecordingErrorSink errors;
        test::ScriptedStream stream(file);
        script(stream);
        test::TgaFilter filter;
        test::RecordingImage recording;
        zk_Image* slot = into == Into::RecordingImage ? &recording : nullptr;

        if (failAllocation > 0) zk::FailNthAllocation(failAllocation);
        const HRESULT result = filter->Load(&stream, &slot, 0);
        run.allocationFaultUnused = failAllocation > 0 && AllocationFaultUnused();
        zk::FailNthAllocation(0);

        EXPECT_TRUE(result == S_OK || ZK_FAILED(result))
            << "neither S_OK nor a failure: " << Hex(result);
        if (into == Into::RecordingImage) {
            EXPECT_EQ(slot, &recording) << "the caller's image was replaced";
            EXPECT_TRUE(recording.GuardsIntact()) << "bytes written outside the rows or palette";
            EXPECT_FALSE(recording.Destroyed()) << "the caller's image was released";
        }
        run.picture = Capture(result, slot);
        if (into == Into::NewImage && slot != nullptr) slot->Release();
        EXPECT_EQ(stream.OutstandingReferences(), 0) << "a stream reference was kept";
        run.readSizes = stream.ReadSizes();
        run.seekCalls = stream.SeekCalls();
        run.messages = errors.Messages();
    }
    EXPECT_EQ(zk::LiveAllocationCount(), liveAtStart) << "blocks were not given back";
    return run;
}

// The reads of the footer probe: the footer's 26 bytes and, where the footer
// points to one, the extension area's 495.
int ProbeReads(const std::vector<std::uint32_t>& cleanReadSizes) {
    return cleanReadSizes.size() > 1 && cleanReadSizes[1] == 495 ? 2 : 1;
}

using FaultSweepLoad = ::testing::TestWithParam<TgaLayout>;

TEST_P(FaultSweepLoad, EachAllocationFailsInTurn) {
    // The run without faults, which every faulted success must equal.
    const Picture clean = RunLoad(GetParam().file, Into::NewImage, 0, kNoFault).picture;
    ASSERT_EQ(clean.result, GetParam().loadResult) << Hex(clean.result);
    for (std::int64_t n = 1;; ++n) {
        ASSERT_LT(n, kMostSteps);
        SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
        const LoadRun run = RunLoad(GetParam().file, Into::NewImage, n, kNoFault);
        if (run.allocationFaultUnused) {
            EXPECT_EQ(run.picture, clean) << "the run that met no fault";
            break;
        }
        if (run.picture.result == S_OK) {
            EXPECT_EQ(run.picture, clean);
        } else {
            // No memory, or a read error where the packet reader got no buffer.
            const HRESULT result = run.picture.result;
            EXPECT_TRUE(result == clean.result || result == E_OUTOFMEMORY ||
                        result == ZK_E_FILEREAD)
                << Hex(result);
        }
        if (::testing::Test::HasFailure()) break;  // one faulty step tells enough
    }
}

TEST_P(FaultSweepLoad, EachReadFailsOrComesBackShortInTurn) {
    const LoadRun reference = RunLoad(GetParam().file, Into::RecordingImage, 0, kNoFault);
    const Picture& clean = reference.picture;
    ASSERT_EQ(clean.result, GetParam().loadResult) << Hex(clean.result);
    const std::vector<std::uint32_t>& sizes = reference.readSizes;
    ASSERT_FALSE(sizes.empty());
    const int probeReads = ProbeReads(sizes);

    struct Fault {
        const char* what;
        Script script;
    };
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const int call = static_cast<int>(i) + 1;
        const std::uint32_t asked = sizes[i];
        {
            // Every Read of a load is needed: one that gets nothing fails it
            // as a read error, said in a message only by the footer probe.
            SCOPED_TRACE("read " + std::to_string(call) + " fails");
            const LoadRun run = RunLoad(GetParam().file, Into::RecordingImage, 0,
                                        [call](auto& s) { s.FailReadAt(call); });
            EXPECT_EQ(run.picture.result, ZK_E_FILEREAD) << Hex(run.picture.result);
            EXPECT_EQ(run.messages, call <= probeReads ? std::vector<std::string>{"File read error"}
                                                       : std::vector<std::string>{});
        }
        const Fault faults[] = {
            {"fails, delivering nothing", [call](auto& s) { s.FailReadAt(call); }},
            {"fails, delivering every byte", [call](auto& s) { s.FailWithAllBytesAt(call); }},
            {"delivers nothing, claiming success", [call](auto& s) { s.ShortReadAt(call, 0); }},
            {"delivers one byte short, claiming success",
             [call, asked](auto& s) { s.ShortReadAt(call, asked > 0 ? asked - 1 : 0); }},
        };
        for (const Fault& fault : faults) {
            SCOPED_TRACE("read " + std::to_string(call) + " of " + std::to_string(asked) +
                         " bytes " + fault.what);
            const LoadRun run = RunLoad(GetParam().file, Into::RecordingImage, 0, fault.script);
            if (run.picture.result == S_OK) {
                EXPECT_EQ(run.picture, clean);
            }
        }
        if (::testing::Test::HasFailure()) break;
    }
    // One call past the last: the run meets no fault.
    const int pastLast = static_cast<int>(sizes.size()) + 1;
    const LoadRun last = RunLoad(GetParam().file, Into::RecordingImage, 0,
                                 [pastLast](auto& s) { s.FailReadAt(pastLast); });
    EXPECT_EQ(last.picture, clean);
    EXPECT_EQ(last.readSizes, sizes);
}

// A failed Seek goes unnoticed by design: the reads that follow fail, or read
// from wherever the stream stands, so a success may hold another picture.
// What must hold is only what holds for every run.
TEST_P(FaultSweepLoad, EachSeekFailsInTurn) {
    const LoadRun reference = RunLoad(GetParam().file, Into::RecordingImage, 0, kNoFault);
    for (int call = 1; call <= reference.seekCalls; ++call) {
        SCOPED_TRACE("seek " + std::to_string(call) + " fails");
        RunLoad(GetParam().file, Into::RecordingImage, 0, [call](auto& s) { s.FailSeekAt(call); });
        if (::testing::Test::HasFailure()) break;
    }
    const int pastLast = reference.seekCalls + 1;
    const LoadRun last = RunLoad(GetParam().file, Into::RecordingImage, 0,
                                 [pastLast](auto& s) { s.FailSeekAt(pastLast); });
    EXPECT_EQ(last.picture, reference.picture);
}

std::string LayoutName(const ::testing::TestParamInfo<TgaLayout>& info) {
    std::string name = info.param.name;
    for (char& c : name) {
        if (c == '-') c = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Layouts, FaultSweepLoad,
                         ::testing::ValuesIn(robustness::RepresentativeLayouts()), LayoutName);
INSTANTIATE_TEST_SUITE_P(Large, FaultSweepLoad,
                         ::testing::Values(robustness::LayoutAcrossBufferFulls()), LayoutName);

// ---------------------------------------------------------------------------
// Save

struct SaveRun {
    HRESULT result = S_OK;
    Bytes bytes;
    bool allocationFaultUnused = false;
    int writeCalls = 0;
};

// A 5 x 3 image of `format` with runs and single pixels in its rows, and a
// palette for Indexed8.
zk::Image* MakeImage(std::int32_t format) {
    zk::Image* image = zk::Image::New();
    if (image == nullptr || ZK_FAILED(image->Create(format, 5, 3))) return image;
    const int bytesPerPixel = BytesPerPixel(format);
    const int values[] = {0, 0, 0, 1, 2, 3, 4, 4, 4, 4, 5, 6, 7, 8, 9};
    for (int i = 0; i < 15; ++i) {
        std::uint8_t* pixel = image->GetRow(i / 5) + (i % 5) * bytesPerPixel;
        for (int b = 0; b < bytesPerPixel; ++b)
            pixel[b] = static_cast<std::uint8_t>(values[i] * 23 + b * 50 + 1);
    }
    if (image->palette != nullptr) {
        for (int i = 0; i < 4 * kPaletteEntries; ++i)
            image->palette[i] = static_cast<std::uint8_t>(i * 7);
    }
    return image;
}

SaveRun RunSave(zk_Image* image, std::int64_t failAllocation, const Script& script) {
    const std::int64_t liveAtStart = zk::LiveAllocationCount();
    SaveRun run;
    {
        test::ScriptedStream stream;
        script(stream);
        test::TgaFilter filter;
        if (failAllocation > 0) zk::FailNthAllocation(failAllocation);
        run.result = filter->Save(&stream, image, 0);
        run.allocationFaultUnused = failAllocation > 0 && AllocationFaultUnused();
        zk::FailNthAllocation(0);
        EXPECT_TRUE(run.result == S_OK || ZK_FAILED(run.result))
            << "neither S_OK nor a failure: " << Hex(run.result);
        EXPECT_EQ(stream.OutstandingReferences(), 0) << "a stream reference was kept";
        run.bytes = stream.Bytes();
        run.writeCalls = stream.WriteCalls();
    }
    EXPECT_EQ(zk::LiveAllocationCount(), liveAtStart) << "blocks were not given back";
    return run;
}

struct SaveFormat {
    std::int32_t format;
};

void PrintTo(const SaveFormat& format, std::ostream* out) {
    *out << zk::PixelFormatName(format.format);
}

class FaultSweepSave : public ::testing::TestWithParam<SaveFormat> {
protected:
    void SetUp() override {
        image_ = MakeImage(GetParam().format);
        ASSERT_NE(image_, nullptr);
        ASSERT_NE(image_->pixels, nullptr);
        clean_ = RunSave(image_, 0, kNoFault);
        ASSERT_EQ(clean_.result, S_OK);
    }
    void TearDown() override {
        if (image_ != nullptr) image_->Release();
    }

    zk::Image* image_ = nullptr;
    SaveRun clean_;
};

TEST_P(FaultSweepSave, EachAllocationFailsInTurn) {
    for (std::int64_t n = 1;; ++n) {
        ASSERT_LT(n, kMostSteps);
        SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
        const SaveRun run = RunSave(image_, n, kNoFault);
        if (run.allocationFaultUnused) {
            EXPECT_EQ(run.result, S_OK);
            EXPECT_EQ(run.bytes, clean_.bytes);
            break;
        }
        if (run.result == S_OK) {
            EXPECT_EQ(run.bytes, clean_.bytes);
        }
        if (::testing::Test::HasFailure()) break;
    }
}

// Every Write is examined: a file that did not arrive whole is never a success.
TEST_P(FaultSweepSave, EachWriteFailsInTurn) {
    for (int call = 1; call <= clean_.writeCalls; ++call) {
        SCOPED_TRACE("write " + std::to_string(call) + " fails");
        const SaveRun run = RunSave(image_, 0, [call](auto& s) { s.FailWriteAt(call); });
        EXPECT_TRUE(ZK_FAILED(run.result)) << Hex(run.result);
        EXPECT_EQ(run.writeCalls, call) << "nothing is written after a failed Write";
    }
    const int pastLast = clean_.writeCalls + 1;
    const SaveRun last = RunSave(image_, 0, [pastLast](auto& s) { s.FailWriteAt(pastLast); });
    EXPECT_EQ(last.result, S_OK);
    EXPECT_EQ(last.bytes, clean_.bytes);
}

INSTANTIATE_TEST_SUITE_P(Formats, FaultSweepSave,
                         ::testing::Values(SaveFormat{Gray8}, SaveFormat{Indexed8},
                                           SaveFormat{Bgr24}, SaveFormat{Bgra32}),
                         [](const auto& info) { return zk::PixelFormatName(info.param.format); });

}  // namespace
