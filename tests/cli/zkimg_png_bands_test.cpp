// PNG output of large images through the built zkimg, deflated in bands on
// several threads: what other readers make of it, that the bytes follow
// from -j alone, and that a conversion stopped while its bands run leaves
// nothing behind.
#include <gtest/gtest.h>
#include <png.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "codecs/png/whole_deflate.h"
#include "png_files.h"
#include "run_zkimg.h"
#include "support/tga_builder.h"

namespace {

using zkimg_test::RunZkimg;
using Bytes = std::vector<unsigned char>;

// Noise deflates slowly and badly: many bands, each of them long at work.
// 24-bit, top row first; the pixels are B,G,R as the file stores them.
struct NoiseTga {
    Bytes file;
    Bytes rgb;  // the same pixels as R,G,B, as a PNG reader gives them
};

NoiseTga MakeNoiseTga(std::uint16_t width, std::uint16_t height, unsigned seed) {
    std::mt19937 random(seed);
    Bytes pixels(std::size_t{width} * height * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<unsigned char>((i / 3 % 251) + (random() & 3));
    NoiseTga tga;
    tga.rgb = pixels;
    for (std::size_t i = 0; i < pixels.size(); i += 3) std::swap(tga.rgb[i], tga.rgb[i + 2]);
    tga.file = test::TgaBuilder()
                   .ImageType(2)
                   .Size(width, height)
                   .PixelDepth(24)
                   .Descriptor(0x20)
                   .Pixels(pixels)
                   .Build();
    return tga;
}

class ZkimgPngBands : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return (folder_ / name).string(); }
    std::string Write(const std::string& name, const Bytes& bytes) {
        test::WriteFileBytes(folder_ / name, bytes);
        return Path(name);
    }
    test::ScratchFolder folder_;
};

Bytes RowsJoined(const zkimg_test::RawPng& png) {
    Bytes joined;
    for (const auto& row : png.rows) joined.insert(joined.end(), row.begin(), row.end());
    return joined;
}

// libpng, Pillow and pngcheck all take the file, to the same pixels: cut in
// bands and deflated by zlib, or deflated whole on one thread (by libdeflate
// where the build has it).
TEST_F(ZkimgPngBands, ReadersTakeTheFileToTheSamePixelsBandedOrWhole) {
    const NoiseTga tga = MakeNoiseTga(2500, 2000, 1);
    const std::string in = Write("in.tga", tga.file);
    test::WriteFileBytes(folder_ / "expected.rgb", tga.rgb);
    for (const char* jobs : {"6", "1"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        const auto result = RunZkimg({"convert", "-j", jobs, in, Path("out.png")});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const auto decoded = zkimg_test::ReadRawPng(folder_ / "out.png");
        ASSERT_TRUE(decoded);
        EXPECT_EQ(RowsJoined(*decoded), tga.rgb);
        if (access("/usr/bin/pngcheck", X_OK) == 0) {
            const auto check = zkimg_test::RunShell("/usr/bin/pngcheck -q " + Path("out.png"));
            EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
        }
        const auto pillow = zkimg_test::RunShell(
            "/usr/bin/python3 -c 'import sys\n"
            "try:\n    from PIL import Image\nexcept ImportError:\n    print(\"no Pillow\"); "
            "sys.exit()\n"
            "same = Image.open(sys.argv[1]).tobytes() == open(sys.argv[2], \"rb\").read()\n"
            "print(\"same\" if same else \"different\")' " +
            Path("out.png") + " " + Path("expected.rgb"));
        if (pillow.out == "no Pillow\n" || !pillow.exited || pillow.exitCode == 127) continue;
        EXPECT_EQ(pillow.out, "same\n") << pillow.err;
    }
}

// A colour-mapped picture stays a palette PNG, with Pillow's pixels, in no
// more bytes than Pillow writes for it (Pillow makes the picture, dithered
// to 256 colours as it does, and writes its own PNG of it).
TEST_F(ZkimgPngBands, ColourMappedPictureIsAPalettePngNoLargerThanPillows) {
    const auto made = zkimg_test::RunShell(
        "/usr/bin/python3 -c 'import sys\n"
        "try:\n    from PIL import Image, ImageChops\nexcept ImportError:\n"
        "    print(\"no Pillow\"); sys.exit()\n"
        "down = Image.linear_gradient(\"L\").resize((640, 480))\n"
        "noise = Image.effect_noise((640, 480), 6)\n"
        "across = down.transpose(Image.Transpose.FLIP_LEFT_RIGHT)\n"
        "rgb = Image.merge(\"RGB\", (ImageChops.add(down, noise, 1.0, -128), across, noise))\n"
        "image = rgb.quantize(256)\n"
        "image.save(sys.argv[1]); image.save(sys.argv[2])\n"
        "print(\"made\")' " +
        Path("in.tga") + " " + Path("pillow.png"));
    if (made.out == "no Pillow\n" || !made.exited || made.exitCode == 127)
        GTEST_SKIP() << "no Pillow: " << made.err;
    ASSERT_EQ(made.out, "made\n") << made.err;
    for (const char* jobs : {"1", "8"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        const auto result = RunZkimg({"convert", "-j", jobs, Path("in.tga"), Path("ours.png")});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const auto ours = zkimg_test::ReadRawPng(folder_ / "ours.png");
        const auto pillow = zkimg_test::ReadRawPng(folder_ / "pillow.png");
        ASSERT_TRUE(ours && pillow);
        EXPECT_EQ(ours->colorType, PNG_COLOR_TYPE_PALETTE);
        EXPECT_EQ(ours->rows, pillow->rows);
        EXPECT_EQ(ours->palette, pillow->palette);
        EXPECT_LE(std::filesystem::file_size(folder_ / "ours.png"),
                  std::filesystem::file_size(folder_ / "pillow.png"));
    }
}

// The same -j writes the same bytes, whether the file converts alone or
// beside others in a batch that leaves its bands fewer threads.
TEST_F(ZkimgPngBands, TheSameThreadBudgetWritesTheSameBytesAloneOrInABatch) {
    const std::string big = Write("big.tga", MakeNoiseTga(2048, 2048, 2).file);
    std::vector<std::string> batch = {"convert",     "-j",   "4",   "-o",
                                      Path("batch"), "--to", "png", big};
    for (int i = 0; i < 3; ++i) {
        const std::string name = "small" + std::to_string(i) + ".tga";
        batch.push_back(Write(name, MakeNoiseTga(900, 900, 10 + static_cast<unsigned>(i)).file));
    }
    const auto alone = RunZkimg({"convert", "-j", "4", big, Path("alone.png")});
    ASSERT_EQ(alone.exitCode, 0) << alone.err;
    const auto together = RunZkimg(batch);
    ASSERT_EQ(together.exitCode, 0) << together.err;
    EXPECT_EQ(test::ReadFileBytes(folder_ / "batch" / "big.png"),
              test::ReadFileBytes(folder_ / "alone.png"));
}

// Without -j the budget is the cores the process may run on, as taskset
// sets them: one core writes what -j 1 writes, several what -j with as many
// writes.
TEST_F(ZkimgPngBands, DefaultThreadsFollowTheCpuAffinity) {
    cpu_set_t own;
    ASSERT_EQ(sched_getaffinity(0, sizeof own, &own), 0);
    std::vector<int> cores;
    for (int core = 0; core < CPU_SETSIZE; ++core)
        if (CPU_ISSET(core, &own)) cores.push_back(core);
    if (cores.size() < 2) GTEST_SKIP() << "one core only";
    const int many = static_cast<int>(std::min<std::size_t>(cores.size(), 6));
    const std::string in = Write("in.tga", MakeNoiseTga(2048, 2048, 5).file);
    for (const int count : {1, many}) {
        SCOPED_TRACE(count);
        const std::string given = Path("given" + std::to_string(count) + ".png");
        const std::string chosen = Path("chosen.png");
        ASSERT_EQ(RunZkimg({"convert", "-j", std::to_string(count), in, given}).exitCode, 0);
        zkimg_test::RunOptions options;
        options.inChild = [&] {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (int i = 0; i < count; ++i) CPU_SET(cores[static_cast<std::size_t>(i)], &set);
            return sched_setaffinity(0, sizeof set, &set) == 0;
        };
        const auto result = RunZkimg({"convert", in, chosen}, options);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(test::ReadFileBytes(chosen), test::ReadFileBytes(given));
    }
    // Bands cut the image: other bytes than one thread's. With libdeflate
    // they begin at five threads.
    if (many >= 5 || !zkimg::HaveWholeDeflate()) {
        EXPECT_NE(test::ReadFileBytes(Path("given1.png")),
                  test::ReadFileBytes(Path("given" + std::to_string(many) + ".png")));
    }
}

// --png-level reaches the encoder: level 0 stores the rows.
TEST_F(ZkimgPngBands, PngLevelChoosesTheZlibLevel) {
    const NoiseTga tga = MakeNoiseTga(300, 200, 6);
    const std::string in = Write("in.tga", tga.file);
    ASSERT_EQ(RunZkimg({"convert", "--png-level", "0", in, Path("stored.png")}).exitCode, 0);
    ASSERT_EQ(RunZkimg({"convert", "--png-level", "9", in, Path("best.png")}).exitCode, 0);
    const auto stored = std::filesystem::file_size(folder_ / "stored.png");
    EXPECT_GT(stored, tga.rgb.size());
    EXPECT_LT(std::filesystem::file_size(folder_ / "best.png"), stored);
    const auto decoded = zkimg_test::ReadRawPng(folder_ / "stored.png");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(RowsJoined(*decoded), tga.rgb);
}

// An image whose encoder would pass --max-memory beside the image, even
// with its bands one at a time, is refused before anything is written, with
// the amount it needs: rows of 90 kB, of which the encoder holds several,
// beside deflate's state and a piece of output.
TEST_F(ZkimgPngBands, EncoderPastMaxMemoryIsRefusedWithTheAmount) {
    const std::string in = Write("wide.tga", MakeNoiseTga(30000, 100, 4).file);
    for (const char* jobs : {"1", "4"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        const auto result = RunZkimg({"convert", "-j", jobs, "--max-image-bytes", "10000000",
                                      "--max-memory", "10000000", in, Path("wide.png")});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find("writing it as PNG needs "), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("(the image 9.0 MB, the encoder's rows and buffers "),
                  std::string::npos)
            << result.err;
        EXPECT_NE(result.err.find("more than --max-memory allows (10.0 MB)"), std::string::npos)
            << result.err;
        EXPECT_FALSE(std::filesystem::exists(folder_ / "wide.png"));
    }
    // With room for both, it converts.
    const auto roomy = RunZkimg({"convert", "-j", "1", "--max-image-bytes", "10000000",
                                 "--max-memory", "20000000", in, Path("wide.png")});
    EXPECT_EQ(roomy.exitCode, 0) << roomy.err;
}

// A write that fails while bands are still being deflated (the file size
// limit here) fails the conversion with the reason and removes the
// temporary file.
TEST_F(ZkimgPngBands, WriteFailureWhileBandsRunRemovesTheTemporaryFile) {
    const std::string in = Write("in.tga", MakeNoiseTga(3000, 3000, 3).file);
    zkimg_test::RunOptions options;
    options.inChild = [] {
        const rlimit twoMiB{2u << 20, 2u << 20};
        return setrlimit(RLIMIT_FSIZE, &twoMiB) == 0;
    };
    const auto result = RunZkimg({"convert", "-j", "6", in, Path("out.png")}, options);
    EXPECT_EQ(result.exitCode, 1) << result.termination << "\n" << result.err;
    EXPECT_NE(result.err.find(std::strerror(EFBIG)), std::string::npos) << result.err;
    EXPECT_EQ(folder_.Entries(), std::vector<std::string>{"in.tga"});
}

// The number of threads of process `pid`, from /proc.
std::size_t ThreadsOf(int pid) {
    std::error_code code;
    std::size_t count = 0;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/task", code),
         end;
         !code && it != end; it.increment(code))
        ++count;
    return count;
}

// A signal that comes while band threads are deflating ends the run by that
// signal with the temporary file removed. One conversion runs on one thread
// until its bands start, so a second thread means bands at work.
TEST_F(ZkimgPngBands, SignalWhileBandsRunRemovesTheTemporaryFile) {
    const std::string in = Write("in.tga", MakeNoiseTga(4096, 4096, 4).file);
    bool sawBands = false;
    zkimg_test::RunOptions options;
    options.whileRunning = [&](int pid) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!sawBands && std::chrono::steady_clock::now() < deadline) {
            bool writing = false;
            for (const auto& entry : std::filesystem::directory_iterator(folder_.Path()))
                writing =
                    writing || entry.path().filename().string().rfind(".out.png.zkimg-", 0) == 0;
            sawBands = writing && ThreadsOf(pid) >= 2;
            if (!sawBands) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        kill(pid, sawBands ? SIGTERM : SIGKILL);
    };
    const auto result =
        RunZkimg({"convert", "-j", "6", "--png-level", "9", in, Path("out.png")}, options);
    EXPECT_TRUE(sawBands) << result.err;
    EXPECT_EQ(result.signal, SIGTERM) << result.termination << "\n" << result.err;
    EXPECT_EQ(folder_.Entries(), std::vector<std::string>{"in.tga"});
}

// A picture with runs for run-length packets and noise between them, in
// `bytesPerPixel` bytes a pixel, as the file stores them.
Bytes RunsAndNoise(std::uint16_t width, std::uint16_t height, int bytesPerPixel, unsigned seed) {
    std::mt19937 random(seed);
    Bytes pixels(std::size_t{width} * height * static_cast<std::size_t>(bytesPerPixel));
    const auto pixelBytes = static_cast<std::size_t>(bytesPerPixel);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const std::size_t pixel = i / pixelBytes;
        const std::size_t x = pixel % width;
        const std::size_t y = pixel / width;
        const bool run = (x / 16 + y / 8) % 3 == 0;
        pixels[i] = static_cast<unsigned char>(run ? (x / 16 * 7 + i % pixelBytes * 50)
                                                   : (x + 2 * y) / 5 + (random() & 7));
    }
    return pixels;
}

struct OverlapCase {
    const char* name;
    std::uint8_t imageType;  // 2, 3 plain; 9, 10, 11 run-length; 1 and 9 colour-mapped
    std::uint8_t depth;
    std::uint16_t width;
    std::uint16_t height;
    bool topOrigin;
    bool truncated;  // the file ends halfway through its pixels
};

Bytes MakeTga(const OverlapCase& c) {
    const int bytes = c.depth / 8;
    const Bytes pixels = RunsAndNoise(c.width, c.height, bytes, c.width + c.height);
    test::TgaBuilder builder;
    builder.ImageType(c.imageType)
        .Size(c.width, c.height)
        .PixelDepth(c.depth)
        .Descriptor(static_cast<std::uint8_t>((c.topOrigin ? 0x20 : 0) | (bytes == 4 ? 8 : 0)));
    if (c.imageType == 1 || c.imageType == 9) {
        Bytes entries(256 * 3);
        for (std::size_t i = 0; i < entries.size(); ++i)
            entries[i] = static_cast<unsigned char>(i * 7 / 3);
        builder.ColorMapType(1).ColorMap(24, 256, entries);
    }
    if (c.imageType >= 9) {
        builder.RleRows(pixels, bytes, c.width);
    } else {
        builder.Pixels(pixels);
    }
    Bytes file = builder.WithFooter().Build();
    if (c.truncated) file.resize(file.size() / 2);
    return file;
}

// The error lines of a run, with the input's name put as "IN".
std::vector<std::string> ErrorLinesNaming(const std::string& err, const std::string& input) {
    std::vector<std::string> lines = zkimg_test::ErrorLines(err);
    for (std::string& line : lines) {
        const std::size_t at = line.find(input);
        if (at != std::string::npos) line.replace(at, input.size(), "IN");
    }
    return lines;
}

// A file converted by name is loaded while its PNG bands are compressed; one
// read from standard input is loaded first and encoded afterwards. Both must
// write the same bytes with the same -j, and fail alike, leaving nothing.
class ThreadsLoadAndPngAtOnce : public ::testing::TestWithParam<OverlapCase> {
protected:
    test::ScratchFolder folder_;
};

TEST_P(ThreadsLoadAndPngAtOnce, WritesWhatTheLoadThenTheEncoderWrites) {
    const OverlapCase& c = GetParam();
    const std::string in = (folder_ / "in.tga").string();
    test::WriteFileBytes(in, MakeTga(c));
    for (const char* jobs : {"6", "11"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        const std::string named = (folder_ / "named.png").string();
        const std::string piped = (folder_ / "piped.png").string();
        const auto byName = RunZkimg({"convert", "-j", jobs, in, named});
        const auto byPipe = zkimg_test::RunShell(std::string("\"$ZKIMG\" convert -j ") + jobs +
                                                 " - '" + piped + "' < '" + in + "'");
        EXPECT_EQ(byName.exitCode, byPipe.exitCode) << byName.err << byPipe.err;
        if (c.truncated) {
            EXPECT_EQ(byName.exitCode, 1);
            EXPECT_EQ(ErrorLinesNaming(byName.err, in), ErrorLinesNaming(byPipe.err, "-"));
            EXPECT_EQ(folder_.Entries(), std::vector<std::string>{"in.tga"});
            continue;
        }
        ASSERT_EQ(byName.exitCode, 0) << byName.err;
        EXPECT_EQ(test::ReadFileBytes(named), test::ReadFileBytes(piped));
        // Palette and grey pictures stay palette and grey PNGs.
        const Bytes png = test::ReadFileBytes(named);
        ASSERT_GT(png.size(), 26u);
        const int colourType = c.imageType == 1 || c.imageType == 9    ? 3
                               : c.imageType == 3 || c.imageType == 11 ? 0
                               : c.depth == 32                         ? 6
                                                                       : 2;
        EXPECT_EQ(png[25], colourType);
        std::filesystem::remove(named);
        std::filesystem::remove(piped);
    }
}

// Wide enough for bands at -j 6 (4 MiB of filtered rows at the least).
const OverlapCase kOverlapCases[] = {
    {"RgbBottomUp", 2, 24, 2048, 1100, false, false},
    {"RgbTopFirst", 2, 24, 2048, 1100, true, false},
    {"RgbRunsBottomUp", 10, 24, 2048, 1100, false, false},
    {"RgbRunsTopFirst", 10, 24, 2048, 1100, true, false},
    {"RgbaRunsBottomUp", 10, 32, 1600, 1100, false, false},
    {"GreyRunsBottomUp", 11, 8, 4096, 1300, false, false},
    {"GreyTopFirst", 3, 8, 4096, 1300, true, false},
    {"PaletteRunsBottomUp", 9, 8, 4096, 1300, false, false},
    {"PaletteTopFirst", 1, 8, 4096, 1300, true, false},
    {"TinyRuns", 10, 24, 1, 1, false, false},
    {"SmallRuns", 10, 24, 37, 5, true, false},
    {"RgbRunsEndingHalfway", 10, 24, 2048, 1100, false, true},
    {"RgbEndingHalfway", 2, 24, 2048, 1100, false, true},
};

INSTANTIATE_TEST_SUITE_P(Files, ThreadsLoadAndPngAtOnce, ::testing::ValuesIn(kOverlapCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
