// Throughput of our Load and Save beside stb_image, ImageMagick and memcpy,
// in bytes of decoded pixels per second. Each benchmark first checks, once,
// that its decoder or encoder gives back the picture; one that does not is
// reported as an error instead of a number.
//
//   tga_bench [--sizes=512,4096] [Google Benchmark flags]
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapters.h"
#include "cases.h"
#include "reused_image.h"

namespace bench {
namespace {

// What a decoder's kept pixels are compared with.
enum class Expect {
    ShownBlueFirst,  // the picture as shown, blue first
    ShownRedFirst,   // the picture as shown, red first
    SamePixels,      // the picture's own pixel bytes (memcpy)
};

struct Decoder {
    const char* prefix;  // "zk_tga_decode_"
    DecodeFn decode;
    Expect expect;
    bool callerImage;  // zk: Load into an image of the caller's, made once
};

struct Encoder {
    const char* prefix;
    EncodeFn encode;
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
    if (shown != ShownPixels(*encodeCase.picture, false))
        return "the written file does not hold the picture";
    return std::nullopt;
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
    ReusedImage* image = decoder.callerImage ? ReusedImage::New() : nullptr;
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
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                                static_cast<std::int64_t>(picture.pixels.size()));
        state.counters["file_bytes"] = static_cast<double>(decodeCase.file.size());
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
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                                static_cast<std::int64_t>(encodeCase.picture->pixels.size()));
    }
    ReleaseZkOutput(output);
}

// "--sizes=512,4096", taken out of the arguments before Google Benchmark sees them.
std::vector<std::int32_t> TakeSizes(int& argc, char** argv) {
    std::vector<std::int32_t> sizes{512, 4096};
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

void Register(const Cases& cases, std::vector<std::unique_ptr<Check>>& checks) {
    std::vector<Decoder> decoders = {
        {"zk_tga_decode_", ZkDecode, Expect::ShownBlueFirst, true},
        {"zk_tga_decode_newimage_", ZkDecode, Expect::ShownBlueFirst, false},
        {"stb_tga_decode_", StbDecode, Expect::ShownRedFirst, false},
    };
    std::vector<Encoder> encoders = {
        {"zk_tga_encode_", ZkEncode},
        {"stb_tga_encode_", StbEncode},
    };
    if (HaveMagick()) {
        decoders.push_back({"magick_tga_decode_", MagickDecode, Expect::ShownBlueFirst, false});
        encoders.push_back({"magick_tga_encode_", MagickEncode});
    }
    decoders.push_back({"memcpy_", MemcpyDecode, Expect::SamePixels, false});

    for (const DecodeCase& decodeCase : cases.decode) {
        for (const Decoder& decoder : decoders) {
            checks.push_back(std::make_unique<Check>());
            Check& check = *checks.back();
            const std::string name = decoder.prefix + decodeCase.name;
            benchmark::RegisterBenchmark(name.c_str(),
                                         [&decodeCase, &check, d = decoder](benchmark::State& s) {
                                             RunDecode(s, d, decodeCase, check);
                                         })
                ->UseRealTime()
                ->Unit(benchmark::kMicrosecond);
        }
        // memcpy stands for encoding too: the same pixel bytes, under the same name.
    }
    for (const auto& encodeCase : cases.encode) {
        for (const Encoder& encoder : encoders) {
            checks.push_back(std::make_unique<Check>());
            Check& check = *checks.back();
            const std::string name = encoder.prefix + encodeCase->name;
            benchmark::RegisterBenchmark(
                name.c_str(), [&encodeCase = *encodeCase, &check, e = encoder](
                                  benchmark::State& s) { RunEncode(s, e, encodeCase, check); })
                ->UseRealTime()
                ->Unit(benchmark::kMicrosecond);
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
