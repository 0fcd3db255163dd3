// Small helpers of the core suite: a recording error sink, scoped settings of
// the process-wide hooks, and a temporary folder.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "zkcore/allocator.h"
#include "zkcore/error.h"
#include "zkcore/image.h"

namespace zk::test {

// Records every zk_Error message while it lives, then restores the default sink.
class RecordedErrors {
public:
    RecordedErrors() { zk::SetErrorSink(&Record, this); }
    ~RecordedErrors() { zk::SetErrorSink(nullptr, nullptr); }
    RecordedErrors(const RecordedErrors&) = delete;
    RecordedErrors& operator=(const RecordedErrors&) = delete;

    std::vector<std::string> Messages() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }
    std::string Last() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return messages_.empty() ? std::string() : messages_.back();
    }

private:
    static void Record(const char* message, void* context) {
        auto* self = static_cast<RecordedErrors*>(context);
        const std::lock_guard<std::mutex> lock(self->mutex_);
        self->messages_.emplace_back(message);
    }
    mutable std::mutex mutex_;
    std::vector<std::string> messages_;
};

// Sets the image byte limit for one test and puts the default back.
class ScopedImageByteLimit {
public:
    explicit ScopedImageByteLimit(std::uint64_t bytes) { zk::SetImageByteLimit(bytes); }
    ~ScopedImageByteLimit() { zk::SetImageByteLimit(zk::kDefaultImageByteLimit); }
    ScopedImageByteLimit(const ScopedImageByteLimit&) = delete;
    ScopedImageByteLimit& operator=(const ScopedImageByteLimit&) = delete;
};

// Turns the allocator's fault hook off however a test ends.
class ScopedAllocationFailure {
public:
    explicit ScopedAllocationFailure(std::int64_t n) { zk::FailNthAllocation(n); }
    ~ScopedAllocationFailure() { zk::FailNthAllocation(0); }
    ScopedAllocationFailure(const ScopedAllocationFailure&) = delete;
    ScopedAllocationFailure& operator=(const ScopedAllocationFailure&) = delete;
};

// A fresh folder under the system's temporary folder, removed with its content.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zkcore-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

}  // namespace zk::test
