// Throughput of our Load and Save beside Pillow, stb_image, ImageMagick and
// memcpy, in bytes of decoded pixels per second, all in one run on the same
// bytes. Each benchmark first checks, once, that its decoder or encoder gives
// back the picture; one that does not is reported as an error instead of a
// number.
//
//   tga_bench [--sizes=1024,4096] [Google Benchmark flags]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapters.h"
#include "cases.h"
#include "memory_use.h"
#include "zkcore/image.h"

namespace bench {
namespace {

// What a decoder's kept pixels are compared with.
enum class Expect {
    ShownBlueFirst,  // the picture as shown, blue first
    ShownRedFirst,   // the picture as shown, red first
    SamePixels,      // the picture's own pixel bytes (memcpy)
};

// How a decoder's runs are timed, and what is measured beside the time.
enum class Timing {
    Wall,      // the wall clock around each run
    OwnClock,  // the decoder's own clock (Pillow, in its own process)
};

struct Decoder {
    const char* prefix;  // "zk_tga_decode_"
    DecodeFn decode;
    Expect expect;
    bool callerImage;  // zk: Load into a host image of the caller's, made once
    Timing timing;
    bool measureMemory;  // page faults and peak memory of one run, as counters
};

struct Encoder {
    const char* prefix;
    EncodeFn encode;
    Timing timing;
};

// Set once the first run of a benchmark has checked its output.
struct Check {
    bool done = false;
    std::optional<std::string> error;
};

std::vector<std::uint8_t> Expected(const Picture& picture, Expect expect) {
    switch (expect) {
    case Expect::ShownBlueFirst: return ShownPixels(picture, false);
    case Expect::ShownRedFirst: return ShownPixels(picture, true);
    case Expect::SamePixels: break;
    }
    return picture.pixels;
}

// `shown` holds the picture as shown, blue first; a grey picture may come
// back as colour (grey in all three channels) from a file written as colour.
bool ShowsPicture(const std::vector<std::uint8_t>& shown, const Picture& picture) {
    const std::vector<std::uint8_t> expected = ShownPixels(picture, false);
    if (shown == expected) return true;
    if (picture.bytesPerPixel != 1 || picture.IsColorMapped() ||
        shown.size() != expected.size() * 3)
        return false;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::uint8_t* pixel = &shown[i * 3];
        if (pixel[0] != expected[i] || pixel[1] != expected[i] || pixel[2] != expected[i])
            return false;
    }
    return true;
}

std::optional<std::string> CheckDecode(const Decoder& decoder, const DecodeCase& decodeCase,
                                       const std::uint8_t* input, std::size_t size,
                                       Output& output) {
    std::vector<std::uint8_t> kept;
    output.keep = &kept;
    const bool decoded = decoder.decode(input, size, output);
    output.keep = nullptr;
    if (!decoded) return "the decoder refused the file";
    if (kept != Expected(*decodeCase.picture, decoder.expect))
        return "the decoded pixels differ from the picture";
    return std::nullopt;
}

// An encoder's file, read back with our Load (memcpy's bytes compared as they are).
std::optional<std::string> CheckEncode(const Encoder& encoder, const EncodeCase& encodeCase,
                                       EncodeOutput& output) {
    std::vector<std::uint8_t> file;
    output.keep = &file;
    const bool encoded = encoder.encode(encodeCase.Input(), output);
    output.keep = nullptr;
    if (!encoded) return "the encoder failed";
    if (encoder.encode == MemcpyEncode)
        return file == encodeCase.picture->pixels ? std::nullopt
                                                  : std::optional<std::string>("bytes differ");
    std::vector<std::uint8_t> shown;
    Output readBack;
    readBack.keep = &shown;
    if (!ZkDecode(file.data(), file.size(), readBack)) return "our Load refused the written file";
    if (!ShowsPicture(shown, *encodeCase.picture))
        return "the written file does not hold the picture";
    return std::nullopt;
}

// Page faults and the growth of the peak resident memory during one run.
// A new image is measured as the first of its size: the core keeps the
// block of the last large image released for the next one of its length,
// so an image of another size is made and released first to take its place.
void MeasureMemory(benchmark::State& state, const Decoder& decoder, const std::uint8_t* input,
                   std::size_t size, Output& output) {
    if (!decoder.callerImage && decoder.decode == ZkDecode) {
        if (zk::Image* other = zk::Image::New()) {
            other->Create(Gray8, 4099, 1024);  // 4 MiB and a little, a length no case has
            other->Release();
        }
    }
    const MemoryUse use = MeasureOneCall([&] { decoder.decode(input, size, output); });
    state.counters["page_faults"] = static_cast<double>(use.pageFaults);
    if (use.peakGrowthBytes >= 0)  // else the system cannot tell
        state.counters["peak_growth_bytes"] = static_cast<double>(use.peakGrowthBytes);
}

void RunDecode(benchmark::State& state, const Decoder& decoder, const DecodeCase& decodeCase,
               Check& check) {
    const Picture& picture = *decodeCase.picture;
    // memcpy copies the decoded pixel bytes themselves.
    const bool copy = decoder.expect == Expect::SamePixels;
    const std::uint8_t* input = copy ? picture.pixels.data() : decodeCase.file.data();
    const std::size_t size = copy ? picture.pixels.size() : decodeCase.file.size();

    Output output;
    output.channels = picture.IsColorMapped() ? 3 : picture.bytesPerPixel;
    output.caseName = decodeCase.name;
    // The host's own image, kept from run to run as a viewer keeps its canvas.
    zk_Image* image = decoder.callerImage ? zk::Image::New() : nullptr;
    output.image = image;
    if (!check.done) {
        check.error = CheckDecode(decoder, decodeCase, input, size, output);
        check.done = true;
    }
    if (check.error) {
        state.SkipWithError(check.error->c_str());
    } else {
        decoder.decode(input, size, output);  // warm-up: the caller's image gets its storage
        for (auto _ : state) {
            const bool decoded = decoder.decode(input, size, output);
            benchmark::DoNotOptimize(decoded);
            benchmark::ClobberMemory();
            if (decoder.timing == Timing::OwnClock) state.SetIterationTime(PillowSeconds());
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                                static_cast<std::int64_t>(picture.pixels.size()));
        state.counters["file_bytes"] = static_cast<double>(decodeCase.file.size());
        state.counters["pixel_bytes"] = static_cast<double>(picture.pixels.size());
        if (decoder.measureMemory) MeasureMemory(state, decoder, input, size, output);
    }
    if (image != nullptr) image->Release();
}

void RunEncode(benchmark::State& state, const Encoder& encoder, const EncodeCase& encodeCase,
               Check& check) {
    EncodeOutput output;
    if (!check.done) {
        check.error = CheckEncode(encoder, encodeCase, output);
        check.done = true;
    }
    if (check.error) {
        state.SkipWithError(check.error->c_str());
    } else {
        const EncodeInput input = encodeCase.Input();
        encoder.encode(input, output);  // warm-up: the output gets its room
        for (auto _ : state) {
            const bool encoded = encoder.encode(input, output);
            benchmark::DoNotOptimize(encoded);
            benchmark::ClobberMemory();
            if (encoder.timing == Timing::OwnClock) state.SetIterationTime(PillowSeconds());
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                                static_cast<std::int64_t>(encodeCase.picture->pixels.size()));
    }
    ReleaseZkOutput(output);
}

// "--sizes=1024,4096", taken out of the arguments before Google Benchmark sees them.
std::vector<std::int32_t> TakeSizes(int& argc, char** argv) {
    std::vector<std::int32_t> sizes{1024, 4096};
    constexpr std::string_view kFlag = "--sizes=";
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument.substr(0, kFlag.size()) != kFlag) {
            argv[kept++] = argv[i];
            continue;
        }
        sizes.clear();
        std::string list(argument.substr(kFlag.size()));
        for (char* item = std::strtok(list.data(), ","); item != nullptr;
             item = std::strtok(nullptr, ",")) {
            const long size = std::strtol(item, nullptr, 10);
            if (size > 0 && size <= 32767) sizes.push_back(static_cast<std::int32_t>(size));
        }
    }
    argc = kept;
    return sizes;
}

benchmark::internal::Benchmark* Timed(benchmark::internal::Benchmark* benchmark, Timing timing) {
    if (timing == Timing::OwnClock) {
        benchmark->UseManualTime();
    } else {
        benchmark->UseRealTime();
    }
    return benchmark->Unit(benchmark::kMicrosecond);
}

void Register(const Cases& cases, std::vector<std::unique_ptr<Check>>& checks) {
    std::vector<Decoder> decoders = {
        {"zk_tga_decode_", ZkDecode, Expect::ShownBlueFirst, true, Timing::Wall, true},
        {"zk_tga_decode_newimage_", ZkDecode, Expect::ShownBlueFirst, false, Timing::Wall, true},
        {"stb_tga_decode_", StbDecode, Expect::ShownRedFirst, false, Timing::Wall, false},
    };
    std::vector<Encoder> encoders = {
        {"zk_tga_encode_", ZkEncode, Timing::Wall},
        {"stb_tga_encode_", StbEncode, Timing::Wall},
    };
    if (HavePillow()) {
        decoders.push_back({"pillow_tga_decode_", PillowDecode, Expect::ShownRedFirst, false,
                            Timing::OwnClock, false});
        encoders.push_back({"pillow_tga_encode_", PillowEncode, Timing::OwnClock});
    }
    if (HaveMagick()) {
        decoders.push_back({"magick_tga_decode_", MagickDecode, Expect::ShownBlueFirst, false,
                            Timing::Wall, false});
        encoders.push_back({"magick_tga_encode_", MagickEncode, Timing::Wall});
    }
    decoders.push_back(
        {"memcpy_decode_", MemcpyDecode, Expect::SamePixels, false, Timing::Wall, false});
    decoders.push_back(
        {"memcpy_decode_fresh_", MemcpyFreshDecode, Expect::SamePixels, false, Timing::Wall, true});
    encoders.push_back({"memcpy_encode_", MemcpyEncode, Timing::Wall});

    for (const DecodeCase& decodeCase : cases.decode) {
        for (const Decoder& decoder : decoders) {
            checks.push_back(std::make_unique<Check>());
            Check& check = *checks.back();
            const std::string name = decoder.prefix + decodeCase.name;
            Timed(
                benchmark::RegisterBenchmark(
                    name.c_str(), [&decodeCase, &check, d = decoder](
                                      benchmark::State& s) { RunDecode(s, d, decodeCase, check); }),
                decoder.timing);
        }
    }
    for (const auto& encodeCase : cases.encode) {
        for (const Encoder& encoder : encoders) {
            checks.push_back(std::make_unique<Check>());
            Check& check = *checks.back();
            const std::string name = encoder.prefix + encodeCase->name;
            Timed(
                benchmark::RegisterBenchmark(
                    name.c_str(), [&encodeCase = *encodeCase, &check, e = encoder](
                                      benchmark::State& s) { RunEncode(s, e, encodeCase, check); }),
                encoder.timing);
        }
    }
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
    const std::vector<std::int32_t> sizes = bench::TakeSizes(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    benchmark::AddCustomContext("stb_image", "libstb-dev header, compiled with these benchmarks");
    benchmark::AddCustomContext("pillow", bench::PillowVersion() + ", /usr/bin/python3");
    benchmark::AddCustomContext("magickwand", bench::MagickLibraryVersion());
    benchmark::AddCustomContext("pixels",
                                "bytes_per_second counts decoded pixel bytes in the "
                                "file's own depth (1, 3 or 4 a pixel)");

    const bench::Cases cases = bench::MakeCases(sizes);
    std::vector<std::unique_ptr<bench::Check>> checks;
    bench::Register(cases, checks);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
