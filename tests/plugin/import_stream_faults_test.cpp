// Faults at every Read and every allocation of a load: each gives a clean
// result code, leaks nothing, keeps no stream reference and stores nothing
// outside the image.
#include <gtest/gtest.h>

#include "import_fixtures.h"
#include "support/allocator_hook.h"
#include "support/recording_error_sink.h"

namespace {

using import_test::Bytes;
using import_test::FileOf;
using import_test::Pixels;
using test::RecordingImage;
using test::ScriptedStream;

struct FaultFile {
    std::string name;
    Bytes bytes;
    int probeReads;  // the footer, and the extension area when there is one
};

std::vector<FaultFile> Files() {
    std::vector<FaultFile> files;
    for (const import_test::PixelKind& kind : import_test::kAllKinds) {
        for (bool runLength : {false, true}) {
            test::TgaBuilder file = FileOf(kind, runLength, 5, 4);
            const Bytes pixels = Pixels(kind, 20);
            if (runLength) {
                file.RleRows(pixels, kind.bytesPerPixel, 5);
            } else {
                file.Pixels(pixels);
            }
            files.push_back({std::string(kind.name) + (runLength ? " run-length" : " uncompressed"),
                             file.WithExtension().WithFooter().Build(), 2});
        }
    }
    // Colour maps through a temporary buffer, and one longer than the palette.
    test::TgaBuilder map16;
    map16.ImageType(9)
        .PixelDepth(8)
        .Size(3, 2)
        .ColorMap(16, 4, Bytes(8, 0x5A))
        .RawPacket(1, {0, 1, 2, 3, 2, 1});
    files.push_back({"16-bit colour map", map16.WithFooter().Build(), 1});
    test::TgaBuilder map32;
    map32.ImageType(1)
        .PixelDepth(8)
        .Size(2, 1)
        .ColorMap(32, 260, Bytes(260 * 4, 0x3C))
        .Pixels({0, 255});
    files.push_back({"long 32-bit colour map", map32.Build(), 1});
    // Run-length data of more than two buffer-fulls.
    test::TgaBuilder big;
    big.ImageType(10).PixelDepth(24).Size(200, 200);
    for (int i = 0; i < 200 * 200 / 100; ++i)
        big.RawPacket(3, Pixels(import_test::kBgr, 100, i % 7));
    files.push_back({"three buffer-fulls", big.WithFooter().Build(), 1});
    return files;
}

struct Outcome {
    HRESULT result;
    Bytes pixels;
    Bytes palette;
    std::vector<std::string> messages;
};

// One load with `script` applied to the stream; checks what must hold on
// every path.
template <typename Script>
Outcome LoadWith(const Bytes& file, Script script) {
    ScriptedStream stream(file);
    script(stream);
    test::TgaFilter filter;
    RecordingImage image;
    test::RecordingErrorSink errors;
    test::AllocatorHook allocations;
    const HRESULT result = import_test::LoadInto(*filter, stream, image);
    EXPECT_EQ(allocations.Leaked(), 0);
    EXPECT_EQ(stream.OutstandingReferences(), 0);
    EXPECT_TRUE(image.GuardsIntact());
    Bytes palette;
    for (int i = 0; image.palette != nullptr && i < kPaletteEntries; ++i) {
        const Bytes entry = image.PaletteEntry(i);
        palette.insert(palette.end(), entry.begin(), entry.end());
    }
    return {result, image.AllPixels(), palette, errors.Messages()};
}

TEST(ImportStreamFaults, FailingOrShortReadAtEveryCall) {
    for (const FaultFile& file : Files()) {
        SCOPED_TRACE(file.name);
        std::vector<std::uint32_t> sizes;
        const Outcome clean = LoadWith(file.bytes, [&](ScriptedStream&) {});
        ASSERT_EQ(clean.result, S_OK);
        {
            ScriptedStream counting(file.bytes);
            RecordingImage image;
            ASSERT_EQ(import_test::LoadInto(counting, image), S_OK);
            sizes = counting.ReadSizes();
        }
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            const int call = static_cast<int>(i + 1);
            SCOPED_TRACE(testing::Message() << "Read " << call << " of " << sizes.size() << " ("
                                            << sizes[i] << " bytes)");
            // Every Read of these loads is needed: getting nothing fails the
            // load, with a message only from the footer probe.
            const Outcome failed =
                LoadWith(file.bytes, [&](ScriptedStream& s) { s.FailReadAt(call); });
            EXPECT_EQ(failed.result, ZK_E_FILEREAD);
            EXPECT_EQ(failed.messages, call <= file.probeReads
                                           ? std::vector<std::string>{"File read error"}
                                           : std::vector<std::string>{});
            EXPECT_EQ(
                LoadWith(file.bytes, [&](ScriptedStream& s) { s.ShortReadAt(call, 0); }).result,
                ZK_E_FILEREAD);
            // Part of the bytes, or every byte with a failure reported: fixed
            // records and rows are refused; a buffer-full may still hold all
            // the image needs (the packet reader goes by the count alone).
            const auto cleanOrComplete = [&](const Outcome& outcome) {
                if (outcome.result == S_OK) {
                    EXPECT_EQ(outcome.pixels, clean.pixels);
                    EXPECT_EQ(outcome.palette, clean.palette);
                } else {
                    EXPECT_EQ(outcome.result, ZK_E_FILEREAD);
                }
            };
            cleanOrComplete(LoadWith(
                file.bytes, [&](ScriptedStream& s) { s.ShortReadAt(call, sizes[i] / 2); }));
            cleanOrComplete(LoadWith(
                file.bytes, [&](ScriptedStream& s) { s.ShortReadAt(call, sizes[i] - 1); }));
            cleanOrComplete(
                LoadWith(file.bytes, [&](ScriptedStream& s) { s.FailWithAllBytesAt(call); }));
        }
        // A fault after the last Read changes nothing.
        const Outcome late = LoadWith(file.bytes, [&](ScriptedStream& s) {
            s.FailReadAt(static_cast<int>(sizes.size() + 1));
        });
        EXPECT_EQ(late.result, S_OK);
        EXPECT_EQ(late.pixels, clean.pixels);
    }
}

TEST(ImportStreamFaults, FailingAllocationAtEveryPoint) {
    for (const FaultFile& file : Files()) {
        SCOPED_TRACE(file.name);
        for (bool hostImage : {false, true}) {
            SCOPED_TRACE(hostImage ? "image made by Load" : "caller's image");
            for (std::int64_t n = 1;; ++n) {
                SCOPED_TRACE(testing::Message() << "allocation " << n);
                ScriptedStream stream(file.bytes);
                test::TgaFilter filter;
                RecordingImage callers;
                test::RecordingErrorSink errors;
                HRESULT result = S_OK;
                std::int64_t leaked = 0;
                {
                    test::AllocatorHook allocations;
                    allocations.FailNth(n);
                    zk_Image* slot = hostImage ? nullptr : &callers;
                    result = filter->Load(&stream, &slot, 0);
                    if (slot != nullptr && hostImage) slot->Release();
                    leaked = allocations.Leaked();
                    allocations.FailNth(0);
                }
                EXPECT_EQ(leaked, 0);
                EXPECT_EQ(stream.OutstandingReferences(), 0);
                EXPECT_TRUE(callers.GuardsIntact());
                if (result == S_OK) break;  // the hook was never reached
                EXPECT_TRUE(result == E_OUTOFMEMORY || result == ZK_E_FILEREAD)
                    << std::hex << result;
                ASSERT_LT(n, 10) << "a load takes only a few allocations";
            }
        }
    }
}

}  // namespace
