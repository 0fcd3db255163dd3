// Writes the seed corpora of the fuzz targets into a folder of the build:
//   make_seeds OUT_DIR
// makes OUT_DIR/fuzz_load, OUT_DIR/fuzz_read_info and OUT_DIR/fuzz_round_trip.
// Load and ReadInfo seeds are the representative files (every image type,
// depth, colour-map size and origin, with and without footer, ID field and
// extension area) and a few odd headers, each behind the option bytes that
// harness.h describes; round-trip seeds are images of every format.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "robustness/tga_layouts.h"
#include "support/tga_builder.h"

namespace {

using test::Bytes;
namespace fs = std::filesystem;

// Builds every seed in memory and writes each one to its own file. main empties and remakes three
// folders, then fills them in turn. Read seeds are TGA files behind two option bytes, the same
// files for both read targets; round-trip seeds are five prefix bytes and then the bytes that
// pixels are drawn from. Those prefixes are the counterpart of what ParseReadOptions and
// PlanRoundTrip take apart, so a layout changes on both sides or the seeds mean something else. A
// failed write is remembered while the rest of its folder is still written.
bool WriteFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) std::fprintf(stderr, "make_seeds: cannot write %s\n", path.c_str());
    return static_cast<bool>(out);
}

// In `first`, the low two bits pick the image mode and the next two are added to Gray8 for the
// caller's format: 0x0D is 1101 in binary, so mode 1 (the caller's image) and Gray8 + 3. In
// `second`, a clear top bit means no stream fault.
Bytes WithOptions(std::uint8_t first, std::uint8_t second, const Bytes& file) {
    Bytes input{first, second};
    input.insert(input.end(), file.begin(), file.end());
    return input;
}

// Headers the representative files do not have: sizes of 0 and below (which
// only the recording image accepts), depths that are refused, every
// descriptor bit at once, and a footer that points past the end.
std::vector<std::pair<std::string, Bytes>> OddFiles() {
    using test::TgaBuilder;
    // In the run-length types 0x5A is also read as a packet header: its top bit is clear, so it
    // announces 0x5A + 1 = 91 raw pixels, more than these small images or the 64 bytes hold.
    const Bytes pixels(64, 0x5A);
    // Each name becomes part of a file name, so a repeated one would overwrite another seed. The
    // height 0xFFFF is -1 as a signed 16-bit number, and the two runs of 128 in wide-rle-run cover
    // only 256 of its 4000 x 2 = 8000 pixels.
    return {
        {"zero-width", TgaBuilder().ImageType(2).PixelDepth(24).Size(0, 3).Pixels(pixels).Build()},
        {"negative-height",
         TgaBuilder().ImageType(10).PixelDepth(32).Size(2, 0xFFFF).Pixels(pixels).Build()},
        {"depth15", TgaBuilder().ImageType(2).PixelDepth(15).Size(2, 2).Pixels(pixels).Build()},
        {"depth16-rle", TgaBuilder()
                            .ImageType(10)
                            .PixelDepth(16)
                            .Descriptor(0x31)
                            .Size(2, 2)
                            .Pixels(pixels)
                            .Build()},
        {"gray8-interleaved", TgaBuilder()
                                  .ImageType(3)
                                  .PixelDepth(8)
                                  .Descriptor(0xC0)
                                  .Size(4, 4)
                                  .Pixels(pixels)
                                  .Build()},
        {"tc24-right-to-left", TgaBuilder()
                                   .ImageType(2)
                                   .PixelDepth(24)
                                   .Descriptor(0x10)
                                   .Size(3, 2)
                                   .Pixels(pixels)
                                   .Build()},
        {"cm8-map-entry-size-8", TgaBuilder()
                                     .ImageType(1)
                                     .PixelDepth(8)
                                     .Size(4, 4)
                                     .ColorMap(8, 4, {1, 2, 3, 4})
                                     .Pixels(pixels)
                                     .Build()},
        {"extension-past-end", TgaBuilder()
                                   .ImageType(2)
                                   .PixelDepth(24)
                                   .Size(2, 2)
                                   .Pixels(pixels)
                                   .WithFooter()
                                   .ExtensionOffset(0x7FFFFFF0)
                                   .Build()},
        {"wide-rle-run", TgaBuilder()
                             .ImageType(11)
                             .PixelDepth(8)
                             .Size(4000, 2)
                             .RunPacket(128, {7})
                             .RunPacket(128, {9})
                             .Build()},
    };
}

bool WriteReadSeeds(const fs::path& folder, bool withImageModes) {
    bool ok = true;
    std::vector<std::pair<std::string, Bytes>> files;
    for (const auto& layout : robustness::RepresentativeLayouts())
        files.emplace_back(layout.name, layout.file);
    // The list is a temporary that lives until the loop ends, so its elements can be moved from;
    // the layouts above are copied because they are reached through const references.
    for (auto& odd : OddFiles()) files.push_back(std::move(odd));

    for (const auto& [name, file] : files) {
        // WriteFile stands left of `&& ok` so that it runs even after an earlier failure; the
        // other way round, the first failure would skip all later seeds.
        ok = WriteFile(folder / (name + ".bin"), WithOptions(0x00, 0x00, file)) && ok;
        // ReadInfoOnce does not use the image mode, so these variants would only repeat the same
        // run there.
        if (!withImageModes) continue;
        // Into a caller's Bgra32 image, and into the recording image.
        ok = WriteFile(folder / (name + "-callers-image.bin"), WithOptions(0x0D, 0x00, file)) && ok;
        ok = WriteFile(folder / (name + "-recording-image.bin"), WithOptions(0x02, 0x00, file)) &&
             ok;
    }
    return ok;
}

// Packs what PlanRoundTrip unpacks: format - 1 with the recording flag in bit 2, then width - 1
// and height - 1, low byte first. Format 4 at 300 x 2 without the flag gives 03 2B 01 01 00, since
// 299 is 0x012B.
Bytes RoundTripInput(int format, int width, int height, bool intoRecording, const Bytes& source) {
    // Sides must lie in 1 to 65536; a width of 0 would wrap to 65535 here and ask for a very wide
    // image.
    const auto w = static_cast<std::uint16_t>(width - 1);
    const auto h = static_cast<std::uint16_t>(height - 1);
    Bytes input{static_cast<std::uint8_t>((format - 1) | (intoRecording ? 0x04 : 0)),
                static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8),
                static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(h >> 8)};
    input.insert(input.end(), source.begin(), source.end());
    return input;
}

bool WriteRoundTripSeeds(const fs::path& folder) {
    Bytes counting;
    // Multiplying by the odd number 7 keeps all 251 bytes distinct modulo 256, and the last, 214,
    // differs from the first, 0, so neighbouring bytes differ even where the source repeats.
    for (int i = 0; i < 251; ++i) counting.push_back(static_cast<std::uint8_t>(i * 7));
    // Runs of three, six and one equal bytes; in a one-byte format the ten bytes repeat exactly 13
    // times across a row of 130.
    const Bytes stripes = {1, 1, 1, 2, 2, 2, 2, 2, 2, 3};
    const char* names[] = {"gray8", "indexed8", "bgr24", "bgra32"};
    bool ok = true;
    // The order of `names` must follow the format numbers, because format - 1 both picks the name
    // and goes into the first input byte.
    for (int format = 1; format <= 4; ++format) {
        const std::string base = names[format - 1];
        ok =
            WriteFile(folder / (base + "-1x1.bin"), RoundTripInput(format, 1, 1, false, {9})) && ok;
        ok =
            WriteFile(folder / (base + "-5x3.bin"), RoundTripInput(format, 5, 3, true, counting)) &&
            ok;
        // A TGA run-length packet counts at most 128 pixels, so a row of 130 cannot fit in one.
        ok = WriteFile(folder / (base + "-130x2-stripes.bin"),
                       RoundTripInput(format, 130, 2, false, stripes)) &&
             ok;
        ok = WriteFile(folder / (base + "-300x2-counting.bin"),
                       RoundTripInput(format, 300, 2, false, counting)) &&
             ok;
        ok = WriteFile(folder / (base + "-32767x1-flat.bin"),
                       RoundTripInput(format, 32767, 1, false, {4})) &&
             ok;
        // One pixel wider than the seed before, which sits exactly on kMostWritableSide; here
        // RoundTripOnce expects Save to refuse.
        ok = WriteFile(folder / (base + "-32768x1-too-wide.bin"),
                       RoundTripInput(format, 32768, 1, false, {4})) &&
             ok;
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
        return 2;
    }
    const fs::path out = argv[1];
    std::error_code error;
    for (const char* target : {"fuzz_load", "fuzz_read_info", "fuzz_round_trip"}) {
        // Removing the folder first keeps seeds of an earlier run, whose names may no longer be
        // made, out of the corpus.
        fs::remove_all(out / target, error);
        fs::create_directories(out / target, error);
        if (error) {
            std::fprintf(stderr, "make_seeds: cannot make %s: %s\n", (out / target).c_str(),
                         error.message().c_str());
            return 1;
        }
    }
    // Stops at the first folder with a failed write, leaving the later ones empty; the exit code
    // is then 1, while 2 is kept for wrong usage.
    const bool ok = WriteReadSeeds(out / "fuzz_load", true) &&
                    WriteReadSeeds(out / "fuzz_read_info", false) &&
                    WriteRoundTripSeeds(out / "fuzz_round_trip");
    return ok ? 0 : 1;
}
