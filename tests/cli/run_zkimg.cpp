/*
 * Starts the built zkimg, directly or from a bash script, and offers small helpers for its input
 * and its error output. Both ways of running pass the caller's options through WithModule, which
 * works on a copy, and then hand over to test::RunProcess.
 */
#include "run_zkimg.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>

#include "support/tga_builder.h"

namespace zkimg_test {

namespace {

test::ProcessOptions WithModule(const test::ProcessOptions& options) {
    test::ProcessOptions withModule = options;
    const bool modulePathGiven =
        std::any_of(options.environment.begin(), options.environment.end(),
                    [](const auto& entry) { return entry.first == "ZK_MODULE_PATH"; });
    // An entry from the caller wins, even one with an empty value. The default is the folder that
    // holds the built module, not the module file itself.
    if (!modulePathGiven) {
        withModule.environment.emplace_back(
            "ZK_MODULE_PATH", std::filesystem::path(ZK_MODULE_PATH_BUILT).parent_path().string());
    }
    return withModule;
}

}  // namespace

ProcessResult RunZkimg(const std::vector<std::string>& arguments,
                       const test::ProcessOptions& options) {
    std::vector<std::string> argv = {ZKIMG_PATH_BUILT};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return test::RunProcess(argv, WithModule(options));
}

ProcessResult RunShell(const std::string& script, const test::ProcessOptions& options) {
    test::ProcessOptions withZkimg = WithModule(options);
    withZkimg.environment.emplace_back("ZKIMG", ZKIMG_PATH_BUILT);
    return test::RunProcess({"/bin/bash", "-c", script}, withZkimg);
}

std::vector<unsigned char> SmallTga() {
    return test::TgaBuilder()
        .ImageType(3)
        .Size(2, 1)
        .PixelDepth(8)
        .Pixels({5, 6})
        .WithFooter()
        .Build();
}

std::vector<std::string> ErrorLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        // Without a further newline, find gives npos and min turns it into the text's end, so an
        // unterminated last line still counts and the loop then stops.
        const auto end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        if (line.rfind("zkimg: ", 0) == 0) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

}  // namespace zkimg_test
