/*
 * Makes a uniquely named folder when constructed and deletes the whole tree when destroyed. File
 * turns a UTF-8 name into a full UTF-8 path, and Write and Read go through it before handing over
 * to the free functions, which open files in binary mode so that bytes and line endings pass
 * unchanged on every platform.
 */
#include "support/scratch_folder.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace test {

ScratchFolder::ScratchFolder() {
    // A new folder of a random name, created here and never reused; the
    // same on every platform the suites run on.
    std::random_device entropy;
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    // create_directory gives false without an error when the name already exists, so a taken name
    // leads to another try, while a real error ends the loop at once.
    for (int attempt = 0; attempt < 100 && path_.empty() && !error; ++attempt) {
        const std::filesystem::path candidate = base / ("zk_test_" + std::to_string(entropy()));
        if (std::filesystem::create_directory(candidate, error)) path_ = candidate;
    }
    if (path_.empty()) {
        throw std::runtime_error("cannot create a temporary folder: " +
                                 (error ? error.message() : std::string("every name taken")));
    }
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
}

std::string ScratchFolder::File(const std::string& name) const {
    // Going through u8string makes path read the bytes as UTF-8; a plain std::string would be
    // taken in the platform's narrow encoding, which on Windows may differ.
    const std::u8string path =
        (path_ / std::filesystem::path(std::u8string(name.begin(), name.end()))).u8string();
    return std::string(path.begin(), path.end());
}

std::string ScratchFolder::Write(const std::string& name,
                                 const std::vector<unsigned char>& bytes) const {
    std::string path = File(name);
    WriteFileBytes(std::filesystem::path(std::u8string(path.begin(), path.end())), bytes);
    return path;
}

std::string ScratchFolder::Read(const std::string& name) const {
    const std::string path = File(name);
    return ReadTextFile(std::filesystem::path(std::u8string(path.begin(), path.end())));
}

std::vector<std::string> ScratchFolder::Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
        const std::u8string name = entry.path().filename().u8string();
        names.emplace_back(name.begin(), name.end());
    }
    // Directory iteration has no specified order, so sorting lets tests compare against a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<unsigned char> ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty vector, just as an empty file does.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::string ReadTextFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteTextFile(const std::filesystem::path& path, const std::string& text) {
    // The temporary stream closes at the end of this statement, so the text can be read back right
    // after the call.
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace test
