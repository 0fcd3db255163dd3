// TGA files written by Pillow (Debian's python3-pil), read through the built
// zkimg and held against Pillow's own decode of the same file. Pillow writes
// every layout it can (grey, grey+alpha, palette, RGB, RGBA, 1-bit; raw and
// run-length; both origins; with and without an image ID field), so this
// checks our reading against a second, independent writer.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "conversion_check.h"
#include "pillow_fixture.h"
#include "pillow_scripts.h"
#include "support/scratch_folder.h"

namespace zk::conformance {
namespace {

// What our reading rules give for each mode Pillow writes.
struct ModeExpectation {
    const char* mode;
    bool decodes;
    ExpectedError refusal;  // when it does not decode
};
constexpr ModeExpectation kModes[] = {
    {"1", false, kFailed},   // 1-bit pixels: no decoder for that depth
    {"L", true, {}},         // 8-bit grey
    {"LA", false, kFailed},  // 16-bit grey with 8 attribute bits
    {"P", true, {}},         // 8-bit indices into a 24-bit colour map; opaque
    {"RGB", true, {}},       // 24-bit
    {"RGBA", true, {}},      // 32-bit, alpha kept as stored
};

struct PillowCase {
    std::string name;
    std::string mode;
    int width = 0;
    int height = 0;
    std::string reference;  // "-" when Pillow could not read its own file
};

std::vector<PillowCase> ReadManifest(const std::filesystem::path& file) {
    std::vector<PillowCase> cases;
    std::istringstream lines(test::ReadTextFile(file));
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        std::istringstream fields(line);
        PillowCase entry;
        std::string compression, orientation, idLength;
        fields >> entry.name >> entry.mode >> entry.width >> entry.height >> compression >>
            orientation >> idLength >> entry.reference;
        if (fields) cases.push_back(entry);
    }
    return cases;
}

const ModeExpectation* FindMode(const std::string& mode) {
    for (const ModeExpectation& expectation : kModes) {
        if (mode == expectation.mode) return &expectation;
    }
    return nullptr;
}

std::optional<std::string> CheckPillowFile(const std::filesystem::path& folder,
                                           const PillowCase& entry, ZkimgConverter& converter) {
    const ModeExpectation* expectation = FindMode(entry.mode);
    if (!expectation) return "no expectation for Pillow mode " + entry.mode;
    const std::filesystem::path tga = folder / (entry.name + ".tga");
    if (!expectation->decodes) return converter.ExpectRefusal(tga, expectation->refusal);
    if (entry.reference == "-") return "Pillow could not read its own file back";

    std::string error;
    const std::optional<RgbaImage> reference =
        ReadRawRgba(folder / entry.reference, entry.width, entry.height, error);
    if (!reference) return "Pillow's decode unusable: " + error;
    return converter.ExpectPicture(tga, *reference, PixelRule{});
}

TEST_F(PillowConformance, FilesPillowWritesDecodeAsPillowReadsThem) {
    const std::filesystem::path written = Written();
    const std::vector<PillowCase> cases = ReadManifest(written / "manifest.tsv");
    ASSERT_FALSE(cases.empty()) << "pillow_writer.py listed no files";

    ZkimgConverter converter(Scratch());
    std::vector<std::string> failures;
    for (const PillowCase& entry : cases) {
        const std::optional<std::string> problem = CheckPillowFile(written, entry, converter);
        if (problem) {
            failures.push_back(entry.name + ".tga (" +
                               DescribeTgaHeader(written / (entry.name + ".tga")) +
                               "): " + *problem);
        }
    }
    std::string report;
    for (const std::string& failure : failures) report += "\n  " + failure;
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << cases.size()
                                  << " files written by Pillow differ:" << report;
}

}  // namespace
}  // namespace zk::conformance
