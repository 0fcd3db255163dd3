// The fuzz regression corpus, replayed: every input in fuzz/regressions once
// made a fuzz target fail, and runs again through the harness function its
// name gives (<target>-<what>-<n>.bin). The harness's own properties are
// checked on the representative files too, so a false alarm in it shows up
// here rather than as a fuzzer finding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "../../fuzz/harness.h"
#include "support/scratch_folder.h"
#include "tga_layouts.h"

namespace {

namespace fs = std::filesystem;

const fs::path kRegressionDir = fs::path(ZK_TEST_SOURCE_DIR) / "fuzz" / "regressions";

std::vector<fs::path> RegressionFiles() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(kRegressionDir)) {
        const fs::path& path = entry.path();
        if (entry.is_regular_file() && path.filename().string().rfind("fuzz_", 0) == 0)
            files.push_back(path);
    }
    std::sort(files.begin(), files.end());
    return files;
}

// "fuzz_load" of "fuzz_load-extension-offset-3.bin".
std::string TargetOf(const fs::path& file) {
    const std::string name = file.filename().string();
    return name.substr(0, name.find('-'));
}

// The PNG targets are built only where zkimg reads PNG with libpng; their
// files wait for such a build.
bool TargetBuiltHere(const std::string& target) {
#ifdef ZK_FUZZ_PNG
    (void)target;
    return true;
#else
    return target.rfind("fuzz_png_", 0) != 0;
#endif
}

TEST(FuzzRegressions, EveryFileIsNamedForATarget) {
    ASSERT_TRUE(fs::is_directory(kRegressionDir)) << kRegressionDir;
    for (const auto& entry : fs::directory_iterator(kRegressionDir)) {
        const std::string name = entry.path().filename().string();
        if (name == "README.md" || !TargetBuiltHere(TargetOf(entry.path()))) continue;
        EXPECT_NE(fuzz::FindTarget(TargetOf(entry.path())), nullptr)
            << name << " does not begin with the name of a target and -";
        const std::string extension = entry.path().extension().string();
        EXPECT_TRUE(extension == ".bin" || extension == ".tga") << name;
    }
}

TEST(FuzzRegressions, EveryInputNowHoldsItsTargetsProperties) {
    for (const fs::path& file : RegressionFiles()) {
        SCOPED_TRACE(file.filename().string());
        if (!TargetBuiltHere(TargetOf(file))) continue;
        const fuzz::TargetFunction target = fuzz::FindTarget(TargetOf(file));
        ASSERT_NE(target, nullptr);
        const std::vector<std::uint8_t> input = test::ReadFileBytes(file);
        EXPECT_TRUE(target(input.data(), input.size()));
    }
}

// Option bytes of the harness: every image mode, with and without an
// allocation fault and a stream fault.
TEST(FuzzHarness, RepresentativeFilesHoldTheLoadAndReadInfoProperties) {
    const std::uint8_t imageModes[] = {0x00, 0x01, 0x0D, 0x02};
    const std::uint8_t allocationFaults[] = {0x00, 0x80, 0xB0};
    const std::uint8_t streamFaults[] = {0x00, 0x82, 0x93, 0xA4, 0xB1};
    for (const auto& layout : robustness::RepresentativeLayouts()) {
        SCOPED_TRACE(layout.name);
        for (std::uint8_t mode : imageModes) {
            for (std::uint8_t allocation : allocationFaults) {
                for (std::uint8_t stream : streamFaults) {
                    std::vector<std::uint8_t> input{static_cast<std::uint8_t>(mode | allocation),
                                                    stream};
                    input.insert(input.end(), layout.file.begin(), layout.file.end());
                    EXPECT_TRUE(fuzz::RunLoad(input.data(), input.size()))
                        << "options " << int{input[0]} << " " << int{input[1]};
                    EXPECT_TRUE(fuzz::RunReadInfo(input.data(), input.size()))
                        << "options " << int{input[0]} << " " << int{input[1]};
                }
            }
        }
    }
}

TEST(FuzzHarness, ImagesOfEveryFormatHoldTheRoundTripProperty) {
    const std::vector<std::uint8_t> source = {9, 9, 9, 1, 2, 3, 4, 4, 200, 7, 7, 7, 7, 7, 7, 0};
    struct Size {
        std::uint16_t width;
        std::uint16_t height;
    };
    // 32768 pixels are one too many for a TGA file: such images must be refused
    // (a one-pixel-wide grey image keeps its height within the harness budget).
    const Size sizes[] = {{1, 1}, {5, 3}, {129, 2}, {32767, 1}, {32768, 1}, {1, 32768}};
    // Loaded back into a new image or the recording image, with and without a
    // failing allocation.
    const std::uint8_t extras[] = {0x00, 0x04, 0x80, 0xA4};
    for (std::uint8_t format = 0; format < 4; ++format) {
        for (const std::uint8_t extra : extras) {
            for (const Size& size : sizes) {
                const auto w = static_cast<std::uint16_t>(size.width - 1);
                const auto h = static_cast<std::uint16_t>(size.height - 1);
                std::vector<std::uint8_t> input{
                    static_cast<std::uint8_t>(format | extra), static_cast<std::uint8_t>(w),
                    static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(h),
                    static_cast<std::uint8_t>(h >> 8)};
                input.insert(input.end(), source.begin(), source.end());
                EXPECT_TRUE(fuzz::RunRoundTrip(input.data(), input.size()))
                    << "format option " << int{format} << ", " << size.width << " x " << size.height
                    << ", options " << int{extra};
            }
        }
    }
}

}  // namespace
