// The run's thread budget: -j N bounds every busy thread of a run together,
// the files a batch converts at once and the bands of one PNG alike. A thread
// takes a share before it works and gives it back when it stops; bands take
// only what is idle, so a single file gets every thread and a busy batch
// leaves its files one each.
#pragma once

#include <atomic>

namespace zkimg {

class ThreadBudget {
public:
    explicit ThreadBudget(unsigned threads);
    ThreadBudget(const ThreadBudget&) = delete;
    ThreadBudget& operator=(const ThreadBudget&) = delete;

    unsigned Total() const { return total_; }
    // Takes up to `wanted` idle threads without waiting; how many it took.
    unsigned TakeUpTo(unsigned wanted);
    void Give(unsigned count);

private:
    unsigned total_;
    std::atomic<unsigned> idle_;
};

// Threads taken from a budget while it lives.
class ThreadsTaken {
public:
    ThreadsTaken(ThreadBudget& budget, unsigned wanted)
        : budget_(budget), count_(budget.TakeUpTo(wanted)) {}
    ~ThreadsTaken() { budget_.Give(count_); }
    ThreadsTaken(const ThreadsTaken&) = delete;
    ThreadsTaken& operator=(const ThreadsTaken&) = delete;

    unsigned Count() const { return count_; }

private:
    ThreadBudget& budget_;
    unsigned count_;
};

}  // namespace zkimg
