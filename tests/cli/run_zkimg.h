// Runs the built zkimg as a user would, with the module of this build.
#pragma once

#include <filesystem>
#include <optional>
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
    // Fed to standard input through a pipe, which is then closed; without it
    // standard input is /dev/null.
    std::optional<std::string> standardInput = std::nullopt;
};

ProcessResult RunZkimg(const std::vector<std::string>& arguments, const RunOptions& options = {});

// Runs `script` with bash, as a user's shell line: $ZKIMG names the built
// zkimg, and SIGPIPE has its default action.
ProcessResult RunShell(const std::string& script, const RunOptions& options = {});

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
