// Small helpers of the core suite: the last recorded error, a scoped image
// byte limit, and a temporary folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/recording_error_sink.h"
#include "zkcore/image.h"

namespace core_test {

// The last message a recording sink received, empty when none came.
inline std::string LastMessage(const test::RecordingErrorSink& errors) {
    return errors.Messages().empty() ? std::string() : errors.Messages().back();
}

// Sets the image byte limit for one test and puts the default back.
class ScopedImageByteLimit {
public:
    explicit ScopedImageByteLimit(std::uint64_t bytes) { zk::SetImageByteLimit(bytes); }
    ~ScopedImageByteLimit() { zk::SetImageByteLimit(zk::kDefaultImageByteLimit); }
    ScopedImageByteLimit(const ScopedImageByteLimit&) = delete;
    ScopedImageByteLimit& operator=(const ScopedImageByteLimit&) = delete;
};

// A fresh folder under the system's temporary folder, removed with its content.
class TempFolder {
public:
    TempFolder() {
        // A new folder of a random name; created, never reused.
        std::random_device entropy;
        std::error_code error;
        const std::filesystem::path base = std::filesystem::temp_directory_path(error);
        for (int attempt = 0; attempt < 100 && path_.empty() && !error; ++attempt) {
            const std::filesystem::path candidate = base / ("zkcore-" + std::to_string(entropy()));
            if (std::filesystem::create_directory(candidate, error)) path_ = candidate;
        }
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // The path of `name` in the folder, in UTF-8 as the core takes paths
    // (`name` is UTF-8 too).
    std::string File(const std::string& name) const {
        const std::u8string path =
            (path_ / std::filesystem::path(std::u8string(name.begin(), name.end()))).u8string();
        return std::string(path.begin(), path.end());
    }

private:
    std::filesystem::path path_;
};

}  // namespace core_test
