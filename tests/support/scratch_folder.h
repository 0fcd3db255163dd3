// ScratchFolder: a fresh, empty folder under the system's temporary
// directory for one test, removed with everything in it at scope end; and
// whole-file reads and writes for what the tests put there.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace test {

class ScratchFolder {
public:
    ScratchFolder();  // throws std::runtime_error when no folder can be made
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    // The path of `name` in the folder in UTF-8, as the core takes paths
    // (`name` is UTF-8 too).
    std::string File(const std::string& name) const;
    // Writes `bytes` to `name` in the folder, replacing what is there, and
    // gives File(name).
    std::string Write(const std::string& name, const std::vector<unsigned char>& bytes) const;
    // The whole of `name` in the folder as text; empty when it cannot be read.
    std::string Read(const std::string& name) const;
    // Names of the entries in UTF-8, sorted.
    std::vector<std::string> Entries() const;

private:
    std::filesystem::path path_;
};

std::vector<unsigned char> ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::vector<unsigned char>& bytes);
std::string ReadTextFile(const std::filesystem::path& path);
void WriteTextFile(const std::filesystem::path& path, const std::string& text);

}  // namespace test
