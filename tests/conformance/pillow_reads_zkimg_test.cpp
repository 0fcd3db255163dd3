// The other direction: TGA files that zkimg writes (through the module's
// Save), read back by Pillow as an independent reader. Pillow's decode of the
// TGA must equal its decode of the PNG the file was made from: grey and
// palette pictures become 24-bit colour, pictures with alpha keep it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "conversion_check.h"
#include "pillow_fixture.h"
#include "pillow_scripts.h"
#include "support/scratch_folder.h"

namespace zk::conformance {
namespace {

struct PngCase {
    std::string name;
    std::string mode;
    int width = 0;
    int height = 0;
};

// Pillow's reading of one TGA file: its size, or why it could not read it.
struct PillowDecode {
    int width = 0;
    int height = 0;
    // Empty means Pillow read the file, so a failed read must always put some text here.
    std::string error;
};

// Fields are split at whitespace. A row with fewer than four fields, or with a size that is not a
// number, is dropped, and so is a blank line.
std::vector<PngCase> ReadPngManifest(const std::filesystem::path& file) {
    std::vector<PngCase> cases;
    std::istringstream lines(test::ReadTextFile(file));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        PngCase entry;
        if (fields >> entry.name >> entry.mode >> entry.width >> entry.height) {
            cases.push_back(entry);
        }
    }
    return cases;
}

// Rows come in two shapes: "a 64 32" gives width 64 and height 32, while "a error bad header"
// gives the error text. A later row with the same name replaces the earlier one.
std::map<std::string, PillowDecode> ReadDecodeList(const std::filesystem::path& file) {
    std::map<std::string, PillowDecode> decodes;
    std::istringstream lines(test::ReadTextFile(file));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string name, first;
        if (!(fields >> name >> first)) continue;
        PillowDecode decode;
        if (first == "error") {
            // Takes the rest of the line, including the separator after "error"; CompareWithPillow
            // therefore adds no space after its colon.
            std::getline(fields, decode.error);
            // Without this text, a failure that has no message would pass for a successful read.
            if (decode.error.empty()) decode.error = "(no message)";
        } else {
            decode.width = std::stoi(first);
            fields >> decode.height;
        }
        decodes[name] = decode;
    }
    return decodes;
}

std::optional<std::string> CompareWithPillow(const std::filesystem::path& pngFolder,
                                             const std::filesystem::path& tgaFolder,
                                             const PngCase& entry, const PillowDecode& decode) {
    // Must come first: a failed read leaves width and height at 0, which are no use for loading
    // pixels.
    if (!decode.error.empty()) return "Pillow cannot read what zkimg wrote:" + decode.error;
    std::string error;
    const std::optional<RgbaImage> expected =
        ReadRawRgba(pngFolder / (entry.name + ".rgba"), entry.width, entry.height, error);
    if (!expected) return "Pillow's decode of the PNG unusable: " + error;
    // The size comes from Pillow's reading of the TGA, not from the manifest, so each raw file is
    // loaded with the dimensions reported for it.
    const std::optional<RgbaImage> actual =
        ReadRawRgba(tgaFolder / (entry.name + ".decoded.rgba"), decode.width, decode.height, error);
    if (!actual) return "Pillow's decode of the TGA unusable: " + error;
    return ComparePixels(*expected, *actual, PixelRule{});
}

// Works in three passes: zkimg writes every TGA, pillow_reader.py then runs once over the whole
// folder, and last each decode is compared with that of its PNG. The script has to run after the
// first loop, as it reads what that loop wrote.
TEST_F(PillowConformance, FilesZkimgWritesArePillowReadable) {
    const std::filesystem::path written = Written();
    const std::filesystem::path pngFolder = written / "png";
    const std::vector<PngCase> cases = ReadPngManifest(pngFolder / "manifest.tsv");
    ASSERT_FALSE(cases.empty()) << "pillow_writer.py listed no PNG pictures";

    const std::filesystem::path tgaFolder = Scratch() / "zkimg";
    std::filesystem::create_directories(tgaFolder);
    ZkimgConverter converter(Scratch());
    std::vector<std::string> failures;
    // Holds only the pictures zkimg managed to write, so a failed conversion is reported once and
    // not again as missing from the decode list.
    std::vector<PngCase> converted;
    for (const PngCase& entry : cases) {
        const test::ProcessResult run =
            converter.Run(pngFolder / (entry.name + ".png"), tgaFolder / (entry.name + ".tga"));
        if (run.exited && run.exitCode == 0) {
            converted.push_back(entry);
        } else {
            failures.push_back(entry.name +
                               ".png: zkimg could not write it as TGA: " + ProcessSummary(run));
        }
    }
    if (auto failure = RunPillowScript("pillow_reader.py", tgaFolder, Scratch())) {
        // FAIL returns from the test body, so the decode list is not read after a failed script
        // run.
        FAIL() << *failure;
    }
    const std::map<std::string, PillowDecode> decodes = ReadDecodeList(tgaFolder / "decoded.tsv");
    for (const PngCase& entry : converted) {
        const auto decode = decodes.find(entry.name);
        // A TGA that was written but has no row in the list counts as a failure, so the reader
        // cannot skip a file unnoticed.
        const std::optional<std::string> problem =
            decode == decodes.end()
                ? std::optional<std::string>("pillow_reader.py did not list it")
                : CompareWithPillow(pngFolder, tgaFolder, entry, decode->second);
        if (problem) {
            failures.push_back(entry.name + ".tga from " + entry.mode + " PNG (" +
                               DescribeTgaHeader(tgaFolder / (entry.name + ".tga")) +
                               "): " + *problem);
        }
    }
    // Problems are gathered and reported in one go, so a single bad picture does not hide the
    // others. The total counts all manifest pictures, including those zkimg could not write.
    std::string report;
    for (const std::string& failure : failures) report += "\n  " + failure;
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << cases.size()
                                  << " pictures written by zkimg read differently in Pillow:"
                                  << report;
}

}  // namespace
}  // namespace zk::conformance
