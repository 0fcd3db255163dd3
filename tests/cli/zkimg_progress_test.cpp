// The progress line of a batch, on a terminal (a pseudo-terminal here): it
// updates in place, errors scroll above it, and it is gone before the summary.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "run_zkimg.h"
#include "support/tga_builder.h"

namespace {

struct TerminalRun {
    std::string shown;       // what zkimg wrote to the terminal
    std::string noTerminal;  // why no pseudo-terminal could be had; "" when one was
};

// Runs zkimg with a terminal as its standard output and error, `columns`
// wide (0: a terminal that does not say), with `environment` set besides
// ZK_MODULE_PATH. `whileRunning` gets the process and the terminal's own end
// while the output is collected.
TerminalRun RunOnTerminal(const std::vector<std::string>& arguments, unsigned short columns = 0,
                          const std::vector<std::pair<std::string, std::string>>& environment = {},
                          const std::function<void(pid_t, int)>& whileRunning = nullptr) {
    std::vector<std::string> argv = {ZKIMG_PATH_BUILT};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    for (std::string& word : argv) pointers.push_back(word.data());
    pointers.push_back(nullptr);
    const std::string modules = std::filesystem::path(ZK_MODULE_PATH_BUILT).parent_path().string();
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, columns != 0 ? &size : nullptr);
    if (child == 0) {
        const int input = open("/dev/null", O_RDONLY);
        dup2(input, STDIN_FILENO);
        setenv("ZK_MODULE_PATH", modules.c_str(), 1);
        for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
        execv(pointers[0], pointers.data());
        _exit(127);
    }
    if (child < 0) return {"", std::string("no pseudo-terminal: ") + std::strerror(errno)};
    std::string text;
    std::thread reader([&] {
        char buffer[4096];
        for (;;) {
            const ssize_t got = read(terminal, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;  // EIO once the child has closed the terminal
            text.append(buffer, static_cast<std::size_t>(got));
        }
    });
    if (whileRunning) whileRunning(child, terminal);
    reader.join();
    close(terminal);
    waitpid(child, nullptr, 0);
    return {text, ""};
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
    const TerminalRun run = RunOnTerminal(arguments);
    if (!run.noTerminal.empty()) GTEST_SKIP() << run.noTerminal;
    const std::string& shown = run.shown;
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
    const std::string quiet = RunOnTerminal(arguments).shown;
    EXPECT_EQ(quiet.find(erase), std::string::npos) << quiet;
    EXPECT_EQ(quiet.rfind(error, 0), 0u) << quiet;
}

// The end of a listening UNIX socket at which the gate module's Save waits.
class Gate {
public:
    explicit Gate(const std::filesystem::path& path) : path_(path.string()) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        EXPECT_LT(path_.size(), sizeof address.sun_path);
        std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
        socket_ = socket(AF_UNIX, SOCK_STREAM, 0);
        EXPECT_EQ(bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(socket_, 4), 0);
    }
    ~Gate() { close(socket_); }
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;
    const std::string& Path() const { return path_; }

    // Waits until zkimg is in the next Save: what it reported of the files
    // before has been written by then. False when it did not come.
    bool WaitForNext() {
        pollfd waiting{socket_, POLLIN, 0};
        if (poll(&waiting, 1, 60000) != 1) return false;
        waiting_ = accept(socket_, nullptr, nullptr);
        return waiting_ >= 0;
    }
    // Lets that Save write its output.
    void Open() {
        const char byte = 1;
        EXPECT_EQ(write(waiting_, &byte, 1), 1);
        close(waiting_);
        waiting_ = -1;
    }

private:
    std::string path_;
    int socket_ = -1;
    int waiting_ = -1;
};

// Each progress line is one column narrower than the terminal, so a redraw
// leaves no wrapped piece behind; after the terminal is made narrower, the
// lines follow its new width.
TEST(ZkimgProgress, LineFitsTheTerminalAndFollowsItsWidth) {
    namespace fs = std::filesystem;
    zkimg_test::ScratchFolder folder;
    Gate gate(folder / "gate");
    // Pairs of a good file, written to a *.gate output once the test lets it,
    // and a broken one, whose error line brings the progress line back at once.
    constexpr int kPairs = 8;
    constexpr int kFiles = 2 * kPairs;
    std::vector<std::string> arguments = {"convert", "-j",  "1", "-o", (folder / "out").string(),
                                          "--to",    "gate"};
    for (int i = 0; i < kPairs; ++i) {
        const std::string good = (folder / ("good" + std::to_string(i) + ".tga")).string();
        const std::string bad = (folder / ("bad" + std::to_string(i) + ".tga")).string();
        zkimg_test::WriteFileBytes(good, zkimg_test::SmallTga());
        zkimg_test::WriteFileBytes(bad, {1, 2, 3});
        arguments.push_back(good);
        arguments.push_back(bad);
    }
    constexpr unsigned short kWide = 80;
    constexpr unsigned short kNarrow = 20;
    constexpr int kNarrowFrom = kPairs / 2;  // the pair whose good file comes after the resize
    bool allCame = true;
    const TerminalRun run =
        RunOnTerminal(arguments, kWide,
                      {{"ZK_MODULE_PATH", fs::path(ZK_MODULE_PATH_BUILT).parent_path().string() +
                                              ":" + ZK_STALLING_MODULE_DIR},
                       {"ZK_TEST_GATE", gate.Path()}},
                      [&](pid_t child, int terminal) {
                          for (int pair = 0; pair < kPairs && allCame; ++pair) {
                              if (!gate.WaitForNext()) {
                                  allCame = false;
                                  kill(child, SIGKILL);
                                  break;
                              }
                              // No progress line before this much of a run has passed;
                              // zkimg waits here meanwhile.
                              if (pair == 0)
                                  std::this_thread::sleep_for(std::chrono::milliseconds(400));
                              if (pair == kNarrowFrom) {
                                  winsize size{};
                                  size.ws_row = 24;
                                  size.ws_col = kNarrow;
                                  EXPECT_EQ(ioctl(terminal, TIOCSWINSZ, &size), 0);
                              }
                              gate.Open();
                          }
                      });
    if (!run.noTerminal.empty()) GTEST_SKIP() << run.noTerminal;
    ASSERT_TRUE(allCame) << run.shown;
    // Each progress line, by the count of files done, as far as it reached.
    std::vector<std::pair<int, std::string>> progress;
    for (std::size_t at = 0; at < run.shown.size();) {
        const std::size_t end = std::min(run.shown.find_first_of("\r\n", at), run.shown.size());
        std::string piece = run.shown.substr(at, end - at);
        if (piece.rfind("\033[K", 0) == 0) piece.erase(0, 3);
        int done = 0;
        int total = 0;
        if (std::sscanf(piece.c_str(), "zkimg: %d/%d done", &done, &total) == 2 && total == kFiles)
            progress.emplace_back(done, piece);
        at = end + 1;
    }
    bool sawWide = false;
    bool sawNarrowed = false;
    for (const auto& [done, line] : progress) {
        SCOPED_TRACE(line);
        EXPECT_LT(line.size(), kWide);
        if (done <= 2 * kNarrowFrom) sawWide = sawWide || line.size() >= kNarrow;
        // The redraws of the first pair after the resize may still be on
        // their way when the terminal tells of it.
        if (done > 2 * (kNarrowFrom + 1)) {
            EXPECT_LT(line.size(), kNarrow);
            sawNarrowed = true;
        }
    }
    EXPECT_TRUE(sawWide) << run.shown;
    EXPECT_TRUE(sawNarrowed) << run.shown;
    EXPECT_NE(run.shown.find("zkimg: 8 converted, 8 failed"), std::string::npos) << run.shown;
}

}  // namespace
