/*
 * Sizes a pool from the thread budget and runs one function on it, each worker drawing from a
 * shared queue.
 */
#include "commands/worker_pool.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace zkimg {

void RunWorkers(std::size_t tasks, ThreadBudget& threads,
                const std::function<void(TaskQueue& queue, bool shared)>& worker) {
    // With 8 threads in total, 3 tasks ask for 3 workers and 0 tasks still ask for 1.
    const auto workers = threads.TakeUpTo(static_cast<unsigned>(
        std::max<std::size_t>(1, std::min<std::size_t>(threads.Total(), tasks))));
    TaskQueue queue(tasks);
    const auto work = [&] {
        worker(queue, workers > 1);
        threads.Give(1);
    };
    if (workers <= 1) {
        work();
        return;
    }
    // Declared after `queue`, so its destructor joins the threads before the queue they refer to
    // is gone.
    std::vector<std::jthread> pool;
    pool.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) pool.emplace_back(work);
}

}  // namespace zkimg
