#include "output/early_writeback.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace zkimg {
namespace {

// Often enough that the disk is never idle while a writer fills a file
// faster than the disk takes it, seldom enough to cost nothing.
constexpr auto kInterval = std::chrono::milliseconds(5);

class Writeback {
public:
    void Start(const sys::TemporaryFile& file) {
        const std::scoped_lock lock(mutex_);
        files_.push_back(&file);
        if (!thread_.joinable())
            thread_ = std::jthread([this](const std::stop_token& stop) { Run(stop); });
        else if (files_.size() == 1)
            wake_.notify_one();
    }

    void Stop(const sys::TemporaryFile& file) {
        // The thread holds the lock while it uses the handles.
        const std::scoped_lock lock(mutex_);
        files_.erase(std::remove(files_.begin(), files_.end(), &file), files_.end());
    }

private:
    void Run(const std::stop_token& stop) {
        std::unique_lock lock(mutex_);
        while (!stop.stop_requested()) {
            if (files_.empty()) {
                wake_.wait(lock, stop, [this] { return !files_.empty(); });
                continue;
            }
            for (const sys::TemporaryFile* file : files_) sys::StartWriteback(*file);
            wake_.wait_for(lock, stop, kInterval, [] { return false; });
        }
    }

    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::vector<const sys::TemporaryFile*> files_;
    std::jthread thread_;  // last: stopped and joined before the rest goes
};

Writeback& TheWriteback() {
    static Writeback writeback;
    return writeback;
}

}  // namespace

void StartEarlyWriteback(const sys::TemporaryFile& file) {
    if (sys::CanStartWriteback()) TheWriteback().Start(file);
}

void StopEarlyWriteback(const sys::TemporaryFile& file) {
    if (sys::CanStartWriteback()) TheWriteback().Stop(file);
}

}  // namespace zkimg
