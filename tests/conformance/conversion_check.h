// One TGA file through the built zkimg, held against what our reading rules
// say it must give: a picture equal to a reference, or a refusal with a code.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "rgba_image.h"
#include "support/process_runner.h"

namespace zk::conformance {

// A refusal as zkimg prints it: "(E_NOTIMPL 0x80004001)".
struct ExpectedError {
    const char* name;
    const char* hex;
};
inline constexpr ExpectedError kNotImplemented{"E_NOTIMPL", "0x80004001"};
inline constexpr ExpectedError kFailed{"E_FAIL", "0x80004005"};

class ZkimgConverter {
public:
    // Uses the zkimg and tga.zkm of this build; scratch files go below `workDir`.
    explicit ZkimgConverter(std::filesystem::path workDir);

    // Nothing when the file converts and matches `reference` under `rule`;
    // otherwise what went wrong, in one line.
    std::optional<std::string> ExpectPicture(const std::filesystem::path& tga,
                                             const RgbaImage& reference, const PixelRule& rule);

    // Nothing when zkimg refuses the file with exit code 1, an error line that
    // names the file and the code, and no output file left behind.
    std::optional<std::string> ExpectRefusal(const std::filesystem::path& tga,
                                             const ExpectedError& error);

    // Runs "zkimg convert IN OUT" with this build's module, nothing checked.
    test::ProcessResult Run(const std::filesystem::path& input,
                            const std::filesystem::path& output);

private:
    struct Conversion {
        test::ProcessResult process;
        std::filesystem::path outputDir;
        std::filesystem::path output;
    };
    Conversion Convert(const std::filesystem::path& tga);

    std::filesystem::path workDir_;
    int conversions_ = 0;
};

// "type 10, 24-bit, descriptor 0x20": the header fields a reader acts on.
std::string DescribeTgaHeader(const std::filesystem::path& tga);

// "exit 1, said: zkimg: ...": how a run ended, for failure messages.
std::string ProcessSummary(const test::ProcessResult& process);

// The first line of a program's error output that is not empty, or "(no message)".
std::string FirstErrorLine(const std::string& standardError);

}  // namespace zk::conformance
