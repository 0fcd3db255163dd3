// The workers of a batch: as many threads as the run's thread budget gives,
// each taking the next task until none is left.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>

#include "budget/thread_budget.h"

namespace zkimg {

// The indices of a batch's tasks, handed out once each, in order, to
// whichever worker asks first.
class TaskQueue {
public:
    explicit TaskQueue(std::size_t count) : count_(count) {}
    // The next task's index; nullopt once every task is taken.
    std::optional<std::size_t> Next() {
        const std::size_t index = next_.fetch_add(1);
        if (index >= count_) return std::nullopt;
        return index;
    }

private:
    const std::size_t count_;
    std::atomic<std::size_t> next_{0};
};

// Runs `worker` on as many threads as `threads` gives, at least one and no
// more than `tasks`: on the calling thread alone when that is one. Each
// worker takes its tasks from the queue; `shared` tells it that other
// workers run beside it. Each holds its share of the threads while it works
// and gives it back when it runs out of tasks, so the last ones leave theirs
// to the bands of the files still converting. Returns once every worker has.
void RunWorkers(std::size_t tasks, ThreadBudget& threads,
                const std::function<void(TaskQueue& queue, bool shared)>& worker);

}  // namespace zkimg
