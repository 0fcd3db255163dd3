#include "run_zkimg.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace zkimg_test {
namespace {

std::vector<std::string> BuildEnvironment(const RunOptions& options) {
    std::vector<std::pair<std::string, std::string>> wanted = options.environment;
    const bool modulePathGiven = std::any_of(wanted.begin(), wanted.end(), [](const auto& entry) {
        return entry.first == "ZK_MODULE_PATH";
    });
    if (!modulePathGiven) {
        wanted.emplace_back("ZK_MODULE_PATH",
                            std::filesystem::path(ZK_MODULE_PATH_BUILT).parent_path().string());
    }
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        const bool replaced = std::any_of(wanted.begin(), wanted.end(),
                                          [&](const auto& w) { return w.first == name; });
        if (!replaced) environment.push_back(text);
    }
    for (const auto& [name, value] : wanted) environment.push_back(name + "=" + value);
    return environment;
}

void Drain(int out, int err, ProcessResult& result) {
    pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    int open = 2;
    char buffer[4096];
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) return;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
                continue;
            }
            (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(got));
        }
    }
}

// Writes `bytes` to `descriptor` and closes it, on a thread of its own so a
// child that reads slowly, or not at all, cannot stall the reading of its output.
std::thread FeedInput(int descriptor, std::string bytes) {
    return std::thread([descriptor, bytes = std::move(bytes)] {
        std::size_t written = 0;
        while (written < bytes.size()) {
            const ssize_t put = write(descriptor, bytes.data() + written, bytes.size() - written);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) break;  // the child closed its end
            written += static_cast<std::size_t>(put);
        }
        close(descriptor);
    });
}

ProcessResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options) {
    // A child that stops reading must not end the test with SIGPIPE; the
    // child itself gets the default action back before exec.
    signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> environment = BuildEnvironment(options);
    std::vector<char*> argvPointers;
    for (const std::string& word : argv) argvPointers.push_back(const_cast<char*>(word.c_str()));
    argvPointers.push_back(nullptr);
    std::vector<char*> environmentPointers;
    for (const std::string& entry : environment)
        environmentPointers.push_back(const_cast<char*>(entry.c_str()));
    environmentPointers.push_back(nullptr);

    int outPipe[2];
    int errPipe[2];
    int inPipe[2];
    ProcessResult result;
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0 || pipe(inPipe) != 0) return result;
    const pid_t child = fork();
    if (child == 0) {
        signal(SIGPIPE, SIG_DFL);
        if (options.standardInput) {
            dup2(inPipe[0], STDIN_FILENO);
        } else {
            const int null = open("/dev/null", O_RDONLY);
            dup2(null, STDIN_FILENO);
            close(null);
        }
        close(inPipe[0]);
        close(inPipe[1]);
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        close(outPipe[0]);
        close(outPipe[1]);
        close(errPipe[0]);
        close(errPipe[1]);
        if (!options.workDir.empty() && chdir(options.workDir.c_str()) != 0) _exit(126);
        execve(argvPointers[0], argvPointers.data(), environmentPointers.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    close(inPipe[0]);
    std::thread feeder = FeedInput(inPipe[1], options.standardInput.value_or(""));
    Drain(outPipe[0], errPipe[0], result);
    feeder.join();
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

}  // namespace

ProcessResult RunZkimg(const std::vector<std::string>& arguments, const RunOptions& options) {
    std::vector<std::string> argv = {ZKIMG_PATH_BUILT};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunProgram(argv, options);
}

ProcessResult RunShell(const std::string& script, const RunOptions& options) {
    RunOptions withZkimg = options;
    withZkimg.environment.emplace_back("ZKIMG", ZKIMG_PATH_BUILT);
    return RunProgram({"/bin/bash", "-c", script}, withZkimg);
}

std::vector<std::string> ErrorLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        if (line.rfind("zkimg: ", 0) == 0) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

ScratchFolder::ScratchFolder() {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("zkimg_test_" + std::to_string(getpid()) + "_" + std::to_string(counter.fetch_add(1)));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> ScratchFolder::Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<unsigned char> ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

}  // namespace zkimg_test
