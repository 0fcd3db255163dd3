// Runs a program as a child process and collects what it said, so the
// conformance tests can drive the built zkimg and the Python reference writer
// exactly as a user would from a shell.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace zk::conformance {

struct ProcessResult {
    bool started = false;  // false: the program could not be run at all
    bool exited = false;   // true: it ended by itself, exitCode is valid
    int exitCode = -1;
    std::string termination;  // "exit 1", "killed by signal 11", "timed out", ...
    std::string standardOutput;
    std::string standardError;
};

struct ProcessOptions {
    // Variables set (or replaced) in the child's environment; the rest is inherited.
    std::vector<std::pair<std::string, std::string>> environment;
    // Where the child's output is kept while it runs; must exist.
    std::filesystem::path workDir;
    std::chrono::seconds timeout{120};
};

// argv[0] is the program's path; no shell is involved.
ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options);

// A fresh folder under the system's temporary directory, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

std::string ReadTextFile(const std::filesystem::path& file);

}  // namespace zk::conformance
