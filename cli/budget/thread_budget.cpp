/*
 * Keeps the count of idle threads in one atomic, with at least one thread in the total.
 */
#include "budget/thread_budget.h"

#include <algorithm>

namespace zkimg {

ThreadBudget::ThreadBudget(unsigned threads) : total_(std::max(threads, 1u)), idle_(total_) {}

unsigned ThreadBudget::TakeUpTo(unsigned wanted) {
    unsigned idle = idle_.load();
    unsigned taken = 0;
    // A failed exchange reloads idle, so the share is worked out afresh.
    do {
        taken = std::min(idle, wanted);
        if (taken == 0) return 0;
    } while (!idle_.compare_exchange_weak(idle, idle - taken));
    return taken;
}

void ThreadBudget::Give(unsigned count) {
    if (count != 0) idle_.fetch_add(count);
}

}  // namespace zkimg
