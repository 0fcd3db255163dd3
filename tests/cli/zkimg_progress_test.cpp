// The progress line of a batch, on a terminal (a pseudo-terminal here): it
// updates in place, errors scroll above it, and it is gone before the summary.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>

#include "run_zkimg.h"
#include "support/tga_builder.h"

namespace {

// What zkimg writes to a terminal given as its standard output and error.
std::string RunOnTerminal(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {ZKIMG_PATH_BUILT};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    for (std::string& word : argv) pointers.push_back(word.data());
    pointers.push_back(nullptr);
    const std::string modules = std::filesystem::path(ZK_MODULE_PATH_BUILT).parent_path().string();
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0) {
        const int input = open("/dev/null", O_RDONLY);
        dup2(input, STDIN_FILENO);
        setenv("ZK_MODULE_PATH", modules.c_str(), 1);
        execv(pointers[0], pointers.data());
        _exit(127);
    }
    std::string text;
    if (child < 0) return text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(terminal, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // EIO once the child has closed the terminal
        text.append(buffer, static_cast<std::size_t>(got));
    }
    close(terminal);
    waitpid(child, nullptr, 0);
    return text;
}

TEST(ZkimgProgress, LineUpdatesInPlaceAndMakesWayForErrorsAndTheSummary) {
    zkimg_test::ScratchFolder folder;
    // Noise compresses badly: enough work for a run that lasts past the
    // moment a progress line first appears (a fraction of a second).
    std::mt19937 random(3);
    test::Bytes pixels(512 * 512 * 3);
    for (auto& byte : pixels) byte = static_cast<std::uint8_t>(random());
    const test::Bytes picture =
        test::TgaBuilder().ImageType(2).Size(512, 512).PixelDepth(24).Pixels(pixels).Build();
    // One thread: a run on every core may end before the first progress line.
    std::vector<std::string> arguments = {"convert", "-j", "1", "-o", (folder / "out").string(),
                                          "--to",    "png"};
    for (int i = 0; i < 40; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%d.tga", 100 + i);
        zkimg_test::WriteFileBytes(folder / name, i == 20 ? test::Bytes{1, 2, 3} : picture);
        arguments.push_back((folder / name).string());
    }
    const std::string shown = RunOnTerminal(arguments);
    const std::string erase = "\r\033[K";
    const auto firstProgress = shown.find("\r\033[Kzkimg: ");
    ASSERT_NE(firstProgress, std::string::npos) << shown;
    EXPECT_NE(shown.find("/40 done, "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" MB/s, "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" left"), std::string::npos) << shown;
    // The error and the summary each begin on a line of their own.
    const std::string error = "zkimg: " + (folder / "f120.tga").string() + ": cannot load: ";
    const auto errorAt = shown.find(error);
    ASSERT_NE(errorAt, std::string::npos) << shown;
    EXPECT_TRUE(errorAt == 0 || shown[errorAt - 1] == '\n' ||
                shown.compare(errorAt - erase.size(), erase.size(), erase) == 0)
        << shown;
    const std::string summary = "\r\033[Kzkimg: 39 converted, 1 failed, 30.7 MB in ";
    const auto summaryAt = shown.rfind(summary);
    ASSERT_NE(summaryAt, std::string::npos) << shown;
    EXPECT_EQ(shown.find('\r', summaryAt + 1), shown.size() - 2) << shown;  // only the "\r\n"
    // -q: not a progress line, not a summary; the error alone.
    arguments.insert(arguments.begin() + 1, "-q");
    const std::string quiet = RunOnTerminal(arguments);
    EXPECT_EQ(quiet.find(erase), std::string::npos) << quiet;
    EXPECT_EQ(quiet.rfind(error, 0), 0u) << quiet;
}

}  // namespace
