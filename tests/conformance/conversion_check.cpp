/*
 * Runs the built zkimg as a child process on one file and turns the outcome into an optional
 * message: empty means the expectation held, text says what went wrong. ExpectPicture and
 * ExpectRefusal both start at Convert, which gives each run a numbered folder and hands the paths
 * to Run. They judge how the process ended first, and look at the output picture or the folder
 * only after that. The free functions at the end word the failure messages.
 */
#include "conversion_check.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

namespace zk::conformance {
namespace {

// The error_code overload yields an end iterator when the folder cannot be opened, so a missing
// folder gives the same empty string as an empty one. Subfolders are listed too.
std::string LeftoverFiles(const std::filesystem::path& folder) {
    std::string names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        names += (names.empty() ? "" : ", ") + entry.path().filename().string();
    }
    return names;
}

}  // namespace

ZkimgConverter::ZkimgConverter(std::filesystem::path workDir) : workDir_(std::move(workDir)) {}

ZkimgConverter::Conversion ZkimgConverter::Convert(const std::filesystem::path& tga) {
    Conversion conversion;
    // Counting up before use makes the first folder conversion_1. Two inputs with the same stem
    // therefore never share an output path within one converter, and ExpectRefusal can blame
    // whatever it finds there on this run.
    conversion.outputDir = workDir_ / ("conversion_" + std::to_string(++conversions_));
    std::filesystem::create_directories(conversion.outputDir);
    conversion.output = conversion.outputDir / (tga.stem().string() + ".png");
    conversion.process = Run(tga, conversion.output);
    return conversion;
}

test::ProcessResult ZkimgConverter::Run(const std::filesystem::path& input,
                                        const std::filesystem::path& output) {
    test::ProcessOptions options;
    options.workDir = workDir_;
    // The variable receives the folder that holds the built module, not the module file itself.
    options.environment = {
        {"ZK_MODULE_PATH", std::filesystem::path(ZK_MODULE_PATH_BUILT).parent_path().string()}};
    return test::RunProcess({ZKIMG_PATH_BUILT, "convert", input.string(), output.string()},
                            options);
}

std::optional<std::string> ZkimgConverter::ExpectPicture(const std::filesystem::path& tga,
                                                         const RgbaImage& reference,
                                                         const PixelRule& rule) {
    const Conversion conversion = Convert(tga);
    if (!conversion.process.exited || conversion.process.exitCode != 0) {
        return "expected a picture, zkimg failed: " + ProcessSummary(conversion.process);
    }
    std::string error;
    const std::optional<RgbaImage> actual = ReadPngAsRgba(conversion.output, error);
    if (!actual) return "zkimg reported success, but its output is unusable: " + error;
    return ComparePixels(reference, *actual, rule);
}

std::optional<std::string> ZkimgConverter::ExpectRefusal(const std::filesystem::path& tga,
                                                         const ExpectedError& error) {
    const Conversion conversion = Convert(tga);
    const std::string expected = std::string(error.name) + " " + error.hex;
    const test::ProcessResult& process = conversion.process;
    if (!process.exited || process.exitCode != 1) {
        return "expected exit 1 with " + expected + ", got " + ProcessSummary(process);
    }
    // With kFailed this is "(E_FAIL 0x80004005)", parentheses included.
    const std::string code = "(" + expected + ")";
    bool found = false;
    std::istringstream lines(process.err);
    for (std::string line; std::getline(lines, line);) {
        // rfind with position 0 is a prefix test. All three parts must stand on the same line, but
        // other lines may come before or after it.
        if (line.rfind("zkimg: ", 0) == 0 &&
            line.find(tga.filename().string()) != std::string::npos &&
            line.find(code) != std::string::npos) {
            found = true;
        }
    }
    if (!found) {
        return "expected an error line \"zkimg: " + tga.filename().string() + ": ... " + code +
               "\", got: " + FirstErrorLine(process.err);
    }
    const std::string leftovers = LeftoverFiles(conversion.outputDir);
    if (!leftovers.empty()) return "refused as expected, but left files behind: " + leftovers;
    return std::nullopt;
}

std::string DescribeTgaHeader(const std::filesystem::path& tga) {
    std::ifstream in(tga, std::ios::binary);
    std::array<std::uint8_t, 18> header{};
    in.read(reinterpret_cast<char*>(header.data()), header.size());
    // A missing file and one shorter than 18 bytes both end here, because gcount reports what was
    // really read.
    if (in.gcount() != static_cast<std::streamsize>(header.size())) return "header unreadable";
    std::ostringstream text;
    // int{} makes the bytes print as numbers, since a uint8_t would be streamed as a character. A
    // descriptor of 8 shows as 0x08.
    text << "type " << int{header[2]} << ", " << int{header[16]} << "-bit, descriptor 0x"
         << std::hex << std::setw(2) << std::setfill('0') << int{header[17]} << std::dec;
    // The length is stored low byte first: bytes 0x00, 0x01 give 256.
    const int mapLength = header[5] | header[6] << 8;
    if (mapLength) text << ", colour map " << mapLength << " x " << int{header[7]} << "-bit";
    return text.str();
}

std::string ProcessSummary(const test::ProcessResult& process) {
    return process.termination + ", said: " + FirstErrorLine(process.err);
}

std::string FirstErrorLine(const std::string& standardError) {
    std::istringstream lines(standardError);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) return line;
    }
    return "(no message)";
}

}  // namespace zk::conformance
