// TGA files written by other programs, read through the built zkimg and held
// against their reference pictures. Every file in the corpus has one row in
// the table below; a file without a row is a failure, so new files get a
// decision instead of being skipped silently.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "conversion_check.h"
#include "support/scratch_folder.h"

namespace zk::conformance {
namespace {

enum class Expect {
    Picture,            // decodes to the reference, alpha included
    ColourTransparent,  // colour of the reference; the file holds alpha 0 in every pixel
    ColourOpaque,       // colour of the reference; a colour map's alpha is not kept
    RefusedNotImpl,     // 16-bit true-colour pixels are not decoded
    RefusedFail,        // grey+alpha in 16 bits is not a layout we read
};

struct CorpusCase {
    const char* file;  // relative to the corpus folder
    Expect expect;
    const char* reference;  // relative to the corpus folder; empty for refusals
    int tolerance;          // per colour channel
};

// 15/16-bit colour maps widen each 5-bit component c to c * 8 (full intensity
// 248), where the reference pictures scale to 255: hence tolerance 7.
// ctc32/utc32 carry alpha 0 in every pixel (alpha type "undefined, retain");
// 32-bit pixels are kept as stored, so the picture is fully transparent.
// rgb24.0/rgb32.0 are the true-colour pictures; rgb24.1/rgb32.1 are the
// slightly different pictures that the colour-mapped files hold.
constexpr CorpusCase kCorpus[] = {
    {"truevision/cbw8.tga", Expect::Picture, "truevision/bw.png", 0},
    {"truevision/ubw8.tga", Expect::Picture, "truevision/bw.png", 0},
    {"truevision/ccm8.tga", Expect::Picture, "truevision/color.png", 7},
    {"truevision/ucm8.tga", Expect::Picture, "truevision/color.png", 7},
    {"truevision/ctc16.tga", Expect::RefusedNotImpl, "", 0},
    {"truevision/utc16.tga", Expect::RefusedNotImpl, "", 0},
    {"truevision/ctc24.tga", Expect::Picture, "truevision/color.png", 0},
    {"truevision/utc24.tga", Expect::Picture, "truevision/color.png", 0},
    {"truevision/ctc32.tga", Expect::ColourTransparent, "truevision/color.png", 0},
    {"truevision/utc32.tga", Expect::ColourTransparent, "truevision/color.png", 0},
    {"truevision/monochrome8_bottom_left.tga", Expect::Picture, "truevision/monochrome8.png", 0},
    {"truevision/monochrome8_bottom_left_rle.tga", Expect::Picture, "truevision/monochrome8.png",
     0},
    {"truevision/monochrome16_top_left.tga", Expect::RefusedFail, "", 0},
    {"truevision/monochrome16_top_left_rle.tga", Expect::RefusedFail, "", 0},
    {"truevision/rgb24_bottom_left_rle.tga", Expect::Picture, "truevision/rgb24.0.png", 0},
    {"truevision/rgb24_top_left.tga", Expect::Picture, "truevision/rgb24.0.png", 0},
    {"truevision/rgb24_top_left_colormap.tga", Expect::Picture, "truevision/rgb24.1.png", 0},
    {"truevision/rgb32_bottom_left.tga", Expect::Picture, "truevision/rgb32.0.png", 0},
    {"truevision/rgb32_top_left_rle.tga", Expect::Picture, "truevision/rgb32.0.png", 0},
    {"truevision/rgb32_top_left_rle_colormap.tga", Expect::ColourOpaque, "truevision/rgb32.1.png",
     0},
    {"gimp/1x1_l_bl_raw.tga", Expect::Picture, "gimp/1x1_l.png", 0},
    {"gimp/1x1_l_bl_rle.tga", Expect::Picture, "gimp/1x1_l.png", 0},
    {"gimp/1x1_l_tl_raw.tga", Expect::Picture, "gimp/1x1_l.png", 0},
    {"gimp/1x1_l_tl_rle.tga", Expect::Picture, "gimp/1x1_l.png", 0},
    {"gimp/200x32_l_bl_raw.tga", Expect::Picture, "gimp/200x32_l.png", 0},
    {"gimp/200x32_l_bl_rle.tga", Expect::Picture, "gimp/200x32_l.png", 0},
    {"gimp/200x32_l_tl_raw.tga", Expect::Picture, "gimp/200x32_l.png", 0},
    {"gimp/200x32_l_tl_rle.tga", Expect::Picture, "gimp/200x32_l.png", 0},
    {"gimp/200x32_la_bl_raw.tga", Expect::RefusedFail, "", 0},
    {"gimp/200x32_la_bl_rle.tga", Expect::RefusedFail, "", 0},
    {"gimp/200x32_la_tl_raw.tga", Expect::RefusedFail, "", 0},
    {"gimp/200x32_la_tl_rle.tga", Expect::RefusedFail, "", 0},
    {"gimp/200x32_p_bl_raw.tga", Expect::Picture, "gimp/200x32_p.png", 0},
    {"gimp/200x32_p_bl_rle.tga", Expect::Picture, "gimp/200x32_p.png", 0},
    {"gimp/200x32_p_tl_raw.tga", Expect::Picture, "gimp/200x32_p.png", 0},
    {"gimp/200x32_p_tl_rle.tga", Expect::Picture, "gimp/200x32_p.png", 0},
    {"gimp/200x32_rgb_bl_raw.tga", Expect::Picture, "gimp/200x32_rgb.png", 0},
    {"gimp/200x32_rgb_bl_rle.tga", Expect::Picture, "gimp/200x32_rgb.png", 0},
    {"gimp/200x32_rgb_tl_raw.tga", Expect::Picture, "gimp/200x32_rgb.png", 0},  // RLE inside
    {"gimp/200x32_rgb_tl_rle.tga", Expect::Picture, "gimp/200x32_rgb.png", 0},
    {"gimp/200x32_rgba_bl_raw.tga", Expect::Picture, "gimp/200x32_rgba.png", 0},
    {"gimp/200x32_rgba_bl_rle.tga", Expect::Picture, "gimp/200x32_rgba.png", 0},
    {"gimp/200x32_rgba_tl_raw.tga", Expect::Picture, "gimp/200x32_rgba.png", 0},
    {"gimp/200x32_rgba_tl_rle.tga", Expect::Picture, "gimp/200x32_rgba.png", 0},
};

std::filesystem::path CorpusFolder() {
    if (const char* chosen = std::getenv("ZK_TGA_CORPUS"); chosen && *chosen) return chosen;
    return ZK_TGA_CORPUS_DEFAULT;
}

std::vector<std::string> TgaFilesIn(const std::filesystem::path& folder) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().extension() == ".tga") {
            files.push_back(entry.path().lexically_relative(folder).generic_string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

const CorpusCase* FindCase(const std::string& file) {
    for (const CorpusCase& row : kCorpus) {
        if (file == row.file) return &row;
    }
    return nullptr;
}

PixelRule RuleFor(const CorpusCase& row) {
    PixelRule rule;
    rule.colourTolerance = row.tolerance;
    if (row.expect == Expect::ColourTransparent) rule.alpha = AlphaRule::Transparent;
    if (row.expect == Expect::ColourOpaque) rule.alpha = AlphaRule::Opaque;
    return rule;
}

class ReferencePictures {
public:
    explicit ReferencePictures(std::filesystem::path folder) : folder_(std::move(folder)) {}

    const RgbaImage* Get(const std::string& name, std::string& error) {
        auto found = pictures_.find(name);
        if (found == pictures_.end()) {
            std::optional<RgbaImage> picture = ReadPngAsRgba(folder_ / name, error);
            if (!picture) return nullptr;
            found = pictures_.emplace(name, std::move(*picture)).first;
        }
        return &found->second;
    }

private:
    std::filesystem::path folder_;
    std::map<std::string, RgbaImage> pictures_;
};

std::optional<std::string> CheckCorpusFile(const std::filesystem::path& corpus,
                                           const CorpusCase& row, ZkimgConverter& converter,
                                           ReferencePictures& references) {
    const std::filesystem::path tga = corpus / row.file;
    switch (row.expect) {
    case Expect::RefusedNotImpl: return converter.ExpectRefusal(tga, kNotImplemented);
    case Expect::RefusedFail: return converter.ExpectRefusal(tga, kFailed);
    case Expect::Picture:
    case Expect::ColourTransparent:
    case Expect::ColourOpaque: break;
    }
    std::string error;
    const RgbaImage* reference = references.Get(row.reference, error);
    if (!reference) return "reference picture unusable: " + error;
    std::optional<std::string> problem = converter.ExpectPicture(tga, *reference, RuleFor(row));
    if (problem) *problem = "against " + std::string(row.reference) + ": " + *problem;
    return problem;
}

TEST(CorpusConformance, EveryFileGivesWhatOurReadingRulesSay) {
    const std::filesystem::path corpus = CorpusFolder();
    if (!std::filesystem::is_directory(corpus)) {
        GTEST_SKIP() << "no TGA corpus at " << corpus
                     << " (set ZK_TGA_CORPUS to a folder of truevision/ and gimp/ files)";
    }
    const std::vector<std::string> files = TgaFilesIn(corpus);
    if (files.empty()) GTEST_SKIP() << "the corpus folder " << corpus << " holds no .tga files";

    test::ScratchFolder scratch;
    ZkimgConverter converter(scratch.Path());
    ReferencePictures references(corpus);
    std::vector<std::string> failures;
    std::set<std::string> seen;
    for (const std::string& file : files) {
        seen.insert(file);
        const CorpusCase* row = FindCase(file);
        std::optional<std::string> problem =
            row ? CheckCorpusFile(corpus, *row, converter, references)
                : std::optional<std::string>("no expectation in the table for this file");
        std::cout << "[ corpus   ] " << file << ": " << (problem ? "MISMATCH" : "ok") << "\n";
        if (problem) {
            failures.push_back(file + " (" + DescribeTgaHeader(corpus / file) + "): " + *problem);
        }
    }
    for (const CorpusCase& row : kCorpus) {
        if (!seen.count(row.file))
            failures.push_back(std::string(row.file) + ": not in the corpus");
    }

    std::string report;
    for (const std::string& failure : failures) report += "\n  " + failure;
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << files.size()
                                  << " corpus files differ from what our rules say:" << report;
}

}  // namespace
}  // namespace zk::conformance
