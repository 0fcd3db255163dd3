// Runs the built zkimg as a user would, with the module of this build.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zkimg_test {

struct ProcessResult {
    int exitCode = -1;  // when it exited
    int signal = 0;     // when a signal ended it
    std::string out;
    std::string err;
};

struct RunOptions {
    // Added to (or replacing in) the environment; ZK_MODULE_PATH defaults to
    // the folder of the built module unless given here.
    std::vector<std::pair<std::string, std::string>> environment;
    std::filesystem::path workDir;  // empty: the test's own
    // Run in the child just before zkimg starts (limits, descriptors, user);
    // false ends the child with kChildSetupFailed instead.
    std::function<bool()> inChild;
    // A zkimg that runs longer is killed (result.signal SIGKILL), so a hang
    // fails its test instead of stalling the suite.
    std::chrono::seconds timeout{60};
};

// The exit code of a child whose inChild said no, so a test can skip.
inline constexpr int kChildSetupFailed = 125;

ProcessResult RunZkimg(const std::vector<std::string>& arguments, const RunOptions& options = {});

// The lines of `text` that begin with "zkimg: ".
std::vector<std::string> ErrorLines(const std::string& text);

// A fresh, empty folder for one test, removed when it goes out of scope.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    // Names of the entries, sorted.
    std::vector<std::string> Entries() const;

private:
    std::filesystem::path path_;
};

std::vector<unsigned char> ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::vector<unsigned char>& bytes);

}  // namespace zkimg_test
