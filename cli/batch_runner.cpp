/*
 * Worker threads draw task indexes from one shared counter until it passes the end of the list, so
 * a slow file holds up only the worker converting it. A failed conversion is printed and counted,
 * and the others go on. Once the workers have stopped, the progress line is cleared and the
 * failure count returned.
 */
#include "batch_runner.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "console.h"

namespace zkimg {
namespace {

class Batch {
public:
    Batch(const std::vector<ConversionTask>& tasks) : tasks_(tasks), progress_(ProgressWanted()) {}

    void Work() {
        FilterSet filters;  // this worker's own
        for (;;) {
            const std::size_t index = next_.fetch_add(1);
            if (index >= tasks_.size()) return;
            const ConversionOutcome outcome = ConvertFile(tasks_[index], filters);
            if (!outcome.succeeded) {
                failed_.fetch_add(1);
                PrintError(outcome.errorLine);
            }
            // Counted after the failure above, so the progress line for a failed file already
            // includes it.
            const std::size_t done = done_.fetch_add(1) + 1;
            if (progress_) Report(done, tasks_[index].input);
        }
    }

    std::size_t Failed() const { return failed_.load(); }
    void Finish() const {
        if (progress_) ClearProgress();
    }

private:
    void Report(std::size_t done, const std::string& last) const {
        std::string line =
            "zkimg: " + std::to_string(done) + "/" + std::to_string(tasks_.size()) + " done";
        if (const std::size_t failed = failed_.load(); failed != 0)
            line += ", " + std::to_string(failed) + " failed";
        line += " (" + last + ")";
        ShowProgress(line);
    }

    const std::vector<ConversionTask>& tasks_;
    const bool progress_;
    std::atomic<std::size_t> next_{0};
    std::atomic<std::size_t> done_{0};
    std::atomic<std::size_t> failed_{0};
};

}  // namespace

std::size_t RunConversions(const std::vector<ConversionTask>& tasks, unsigned threads) {
    Batch batch(tasks);
    // Never more workers than tasks, and one even for none: 8 threads and 3 tasks give 3.
    const auto workers = std::max<std::size_t>(1, std::min<std::size_t>(threads, tasks.size()));
    if (workers == 1) {
        batch.Work();
    } else {
        // Leaving this block joins the threads, so the count read below is final.
        std::vector<std::jthread> pool;
        pool.reserve(workers);
        for (std::size_t i = 0; i < workers; ++i) pool.emplace_back([&batch] { batch.Work(); });
    }
    batch.Finish();
    return batch.Failed();
}

}  // namespace zkimg
