/*
 * Starts a program, waits for it with a deadline and returns how it ended together with what it
 * wrote. RunProcess sends the child's output to two files in workDir, spawns it with copied
 * arguments and a merged environment, and leaves the waiting to WaitForChild. The files are read
 * back and removed once the wait is over, so a timed-out run still yields its partial output.
 * Files rather than pipes mean that a child writing a lot cannot block on a full pipe while the
 * parent merely waits.
 */
#include "process_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace zk::conformance {
namespace {

std::vector<std::string> ChildEnvironment(const ProcessOptions& options) {
    std::vector<std::string> result;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string variable(*entry);
        bool replaced = false;
        for (const auto& [name, value] : options.environment) {
            // The "=" is part of the comparison, so replacing PATH leaves a variable such as
            // PATH_INFO alone.
            if (variable.compare(0, name.size() + 1, name + "=") == 0) replaced = true;
        }
        if (!replaced) result.push_back(variable);
    }
    for (const auto& [name, value] : options.environment) result.push_back(name + "=" + value);
    return result;
}

// The pointers refer into texts, which must stay alive and unchanged while the list is used. The
// closing null marks the end for posix_spawn.
std::vector<char*> PointerList(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

std::string DescribeStatus(int status) {
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        const int signalNumber = WTERMSIG(status);
        return "killed by signal " + std::to_string(signalNumber) + " (" + strsignal(signalNumber) +
               ")";
    }
    return "ended with status " + std::to_string(status);
}

// Waits for the child, polling so that a hung child can be stopped after the timeout.
bool WaitForChild(pid_t child, std::chrono::seconds timeout, int& status) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto pause = std::chrono::microseconds(100);
    for (;;) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) return true;
        if (done < 0 && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(child, SIGKILL);
            // Reaps the killed child, so no zombie stays behind and its writing is over before the
            // output files are read.
            waitpid(child, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(pause);
        // Short runs are noticed quickly and long ones cost little: the pause doubles from 100
        // microseconds up to 12.8 ms, the first step that is not below 10 ms.
        if (pause < std::chrono::milliseconds(10)) pause *= 2;
    }
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
    ProcessResult result;
    if (argv.empty()) {
        result.termination = "no program given";
        return result;
    }
    static int runCount = 0;
    // The pid keeps test processes that share a workDir apart, the counter keeps successive runs
    // of one process apart.
    const std::string tag = std::to_string(getpid()) + "_" + std::to_string(++runCount);
    const std::filesystem::path outPath = options.workDir / (".child_stdout_" + tag);
    const std::filesystem::path errPath = options.workDir / (".child_stderr_" + tag);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);

    std::vector<std::string> arguments = argv;
    std::vector<std::string> environment = ChildEnvironment(options);
    std::vector<char*> argumentPointers = PointerList(arguments);
    std::vector<char*> environmentPointers = PointerList(environment);

    pid_t child = 0;
    const int spawnError = posix_spawn(&child, argv[0].c_str(), &actions, nullptr,
                                       argumentPointers.data(), environmentPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (spawnError != 0) {
        result.termination = "could not start " + argv[0] + ": " + std::strerror(spawnError);
        return result;
    }
    result.started = true;

    int status = 0;
    if (WaitForChild(child, options.timeout, status)) {
        result.exited = WIFEXITED(status);
        result.exitCode = result.exited ? WEXITSTATUS(status) : -1;
        result.termination = DescribeStatus(status);
    } else {
        result.termination = "timed out after " + std::to_string(options.timeout.count()) + " s";
    }
    result.standardOutput = ReadTextFile(outPath);
    result.standardError = ReadTextFile(errPath);
    // A failed removal must not throw away the result already collected.
    std::error_code ignored;
    std::filesystem::remove(outPath, ignored);
    std::filesystem::remove(errPath, ignored);
    return result;
}

TempDir::TempDir() {
    // mkdtemp overwrites the X characters in place, so the string holds the real name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "zk_conformance_XXXXXX");
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder: " +
                                 std::string(std::strerror(errno)));
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    // A file system error thrown out of a destructor would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// Copies the bytes unchanged. A file that cannot be opened gives an empty string, just as an empty
// file does.
std::string ReadTextFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace zk::conformance
