// Threads: eight threads, each with its own filter object, load and save
// different files at once, in memory streams, while two more create and
// destroy filters through the registration record as a host does. Every
// result is checked against one made beforehand on this thread; the suite is
// meant to run clean under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "filter/flt_tga.h"
#include "filter/live_objects.h"
#include "picture.h"
#include "support/new_filter.h"
#include "support/recording_error_sink.h"
#include "support/tga_builder.h"
#include "tga_layouts.h"
#include "zk/module.h"
#include "zkcore/memory_stream.h"
#include "zkcore_testing/allocator.h"

extern "C" std::int32_t zk_entrypoint(std::uint32_t message, std::int32_t index, ClassInfo* info);

namespace {

using robustness::Capture;
using robustness::Picture;
using test::Bytes;

constexpr int kWorkers = 8;
constexpr int kChurners = 2;
constexpr int kRounds = 150;

// What one file gives on a single thread: the Load, the messages it reports,
// the file Save makes of the loaded image, and that file loaded back.
struct Expected {
    std::string name;
    Bytes file;
    Picture loaded;
    std::size_t messages = 0;
    Bytes saved;
    Picture reloaded;
};

Picture LoadFrom(zk_Flt2d& filter, const Bytes& file, zk_Image*& slot) {
    zk::MemoryStream* stream =
        zk::MemoryStream::CreateOver(file.data(), static_cast<std::uint32_t>(file.size()));
    if (stream == nullptr) return Capture(E_OUTOFMEMORY, nullptr);
    const HRESULT result = filter.Load(stream, &slot, 0);
    stream->Release();
    return Capture(result, slot);
}

// Saves `image`; empty bytes when Save fails.
Bytes SaveOf(zk_Flt2d& filter, zk_Image& image) {
    zk::MemoryStream* stream = zk::MemoryStream::New();
    if (stream == nullptr) return {};
    const HRESULT result = filter.Save(stream, &image, 0);
    Bytes bytes = ZK_SUCCEEDED(result) ? stream->Bytes() : Bytes{};
    stream->Release();
    return bytes;
}

// Load, Save of the loaded image, and Load of the saved file into the same
// image, as the caller's.
struct Round {
    Picture loaded;
    Bytes saved;
    Picture reloaded;
};

Round RunRound(zk_Flt2d& filter, const Bytes& file) {
    Round round;
    zk_Image* image = nullptr;
    round.loaded = LoadFrom(filter, file, image);
    if (round.loaded.result == S_OK) {
        round.saved = SaveOf(filter, *image);
        round.reloaded = LoadFrom(filter, round.saved, image);
    }
    if (image != nullptr) image->Release();
    return round;
}

// Two larger pictures beside the small representative files, so that
// operations last long enough to overlap: a run-length 24-bit gradient with
// runs, and an uncompressed colour-mapped top-origin one.
std::vector<robustness::TgaLayout> Files() {
    std::vector<robustness::TgaLayout> files = robustness::RepresentativeLayouts();
    constexpr int kWidth = 320;
    constexpr int kHeight = 96;
    Bytes bgr;
    Bytes indices;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const int band = x / 7;  // runs of seven equal pixels
            bgr.push_back(static_cast<std::uint8_t>(band * 3 + y));
            bgr.push_back(static_cast<std::uint8_t>(band * 5));
            bgr.push_back(static_cast<std::uint8_t>(y * 2));
            indices.push_back(static_cast<std::uint8_t>((x + y) % 251));
        }
    }
    Bytes colorMap;
    for (int i = 0; i < 256; ++i) {
        colorMap.insert(colorMap.end(),
                        {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                         static_cast<std::uint8_t>(i * 3)});
    }
    files.push_back({"large-rle24",
                     test::TgaBuilder()
                         .ImageType(10)
                         .PixelDepth(24)
                         .Size(kWidth, kHeight)
                         .RleRows(bgr, 3, kWidth)
                         .WithFooter()
                         .Build(),
                     S_OK});
    files.push_back({"large-cm8-top",
                     test::TgaBuilder()
                         .ImageType(1)
                         .PixelDepth(8)
                         .Descriptor(0x20)
                         .Size(kWidth, kHeight)
                         .ColorMap(24, 256, colorMap)
                         .Pixels(indices)
                         .Build(),
                     S_OK});
    return files;
}

std::vector<Expected> ExpectedResults() {
    std::vector<Expected> all;
    zk_Flt2d* filter = test::NewFilter(zk_entrypoint, CLSID_FltTGA);
    EXPECT_NE(filter, nullptr);
    if (filter == nullptr) return all;
    for (const auto& layout : Files()) {
        test::RecordingErrorSink errors;
        const Round round = RunRound(*filter, layout.file);
        EXPECT_EQ(round.loaded.result, layout.loadResult) << layout.name;
        all.push_back({layout.name, layout.file, round.loaded, errors.Messages().size(),
                       round.saved, round.reloaded});
    }
    filter->Release();
    return all;
}

TEST(Threads, FiltersLoadAndSaveAtOnceWhileOthersComeAndGo) {
    const std::vector<Expected> expected = ExpectedResults();
    ASSERT_FALSE(expected.empty());
    const std::int32_t liveFiltersAtStart = tga::liveObjectCount.load();
    const std::int64_t liveBlocksAtStart = zk::LiveAllocationCount();

    test::RecordingErrorSink errors;  // the core hands it one message at a time
    std::latch start(kWorkers + kChurners);
    std::atomic<int> workersLeft{kWorkers};
    std::vector<std::vector<std::string>> failures(kWorkers + kChurners);
    std::vector<std::size_t> messagesExpected(kWorkers, 0);
    std::vector<std::thread> threads;

    for (int w = 0; w < kWorkers; ++w) {
        threads.emplace_back([&, w] {
            std::vector<std::string>& mine = failures[static_cast<std::size_t>(w)];
            std::size_t& messages = messagesExpected[static_cast<std::size_t>(w)];
            zk_Flt2d* filter = test::NewFilter(zk_entrypoint, CLSID_FltTGA);
            start.arrive_and_wait();
            if (filter == nullptr) {
                mine.push_back("no filter");
            } else {
                for (int r = 0; r < kRounds; ++r) {
                    // Neighbouring threads work on different files at each moment.
                    const Expected& file =
                        expected[static_cast<std::size_t>(w * 3 + r) % expected.size()];
                    const Round round = RunRound(*filter, file.file);
                    messages += file.messages;
                    if (!(round.loaded == file.loaded)) mine.push_back(file.name + ": load");
                    if (round.saved != file.saved) mine.push_back(file.name + ": save");
                    if (!(round.reloaded == file.reloaded))
                        mine.push_back(file.name + ": load of the saved file");
                }
                filter->Release();
            }
            workersLeft.fetch_sub(1);
        });
    }
    for (int c = 0; c < kChurners; ++c) {
        threads.emplace_back([&, c] {
            std::vector<std::string>& mine = failures[static_cast<std::size_t>(kWorkers + c)];
            start.arrive_and_wait();
            int made = 0;
            while (workersLeft.load() > 0 || made < 100) {
                zk_Flt2d* filter = test::NewFilter(zk_entrypoint, CLSID_FltTGA);
                if (filter == nullptr) {
                    mine.push_back("no filter");
                    break;
                }
                void* again = nullptr;
                if (filter->QueryInterface(CLSID_FltTGA, &again) != S_OK || again != filter)
                    mine.push_back("QueryInterface");
                if (std::u16string(filter->GetDescription()) != u"TARGA image")
                    mine.push_back("GetDescription");
                if (zk_entrypoint(EP_CANUNLOAD, 0, nullptr) != 0)
                    mine.push_back("unloadable while a filter is alive");
                static_cast<zk_Flt2d*>(again)->Release();
                filter->Release();
                ++made;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    for (std::size_t t = 0; t < failures.size(); ++t) {
        EXPECT_TRUE(failures[t].empty())
            << "thread " << t << ": " << failures[t].size() << " wrong results, first "
            << (failures[t].empty() ? "" : failures[t].front());
    }
    std::size_t messages = 0;
    for (std::size_t count : messagesExpected) messages += count;
    EXPECT_EQ(errors.Messages().size(), messages) << "every message arrived, once";
    EXPECT_EQ(tga::liveObjectCount.load(), liveFiltersAtStart);
    EXPECT_EQ(zk::LiveAllocationCount(), liveBlocksAtStart) << "blocks were not given back";
}

}  // namespace
