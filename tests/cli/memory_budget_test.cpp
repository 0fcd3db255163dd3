// The memory budget that workers share: who waits, who goes, and in what order.
#include "budget/memory_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using zkimg::MemoryBudget;
using zkimg::MemoryHold;

// Returns once `count` threads wait in the budget's Acquire. A thread counted
// there cannot get past it until bytes are released, so what it has not done
// yet is certain, with no timing involved.
void UntilWaiting(const MemoryBudget& budget, unsigned count) {
    while (budget.Waiting() != count) std::this_thread::yield();
}

TEST(MemoryBudget, AcquireWaitsForRoomAndGoesWhenItIsReleased) {
    MemoryBudget budget(100);
    auto first = std::make_unique<MemoryHold>(&budget, 70);
    std::atomic<bool> got{false};
    std::thread second([&] {
        const MemoryHold hold(&budget, 40);
        got = true;
    });
    UntilWaiting(budget, 1);
    EXPECT_FALSE(got);
    EXPECT_EQ(budget.Held(), 70u);
    first.reset();
    second.join();
    EXPECT_TRUE(got);
    EXPECT_EQ(budget.Held(), 0u);
}

TEST(MemoryBudget, RequestOverTheWholeCapacityGoesAloneWhenNothingIsHeld) {
    MemoryBudget budget(100);
    {
        const MemoryHold alone(&budget, 250);  // nothing held: it goes at once
        EXPECT_EQ(budget.Held(), 250u);
        EXPECT_FALSE(MemoryHold::TryToHold(&budget, 1).Active());
    }
    auto small = std::make_unique<MemoryHold>(&budget, 1);
    std::atomic<bool> got{false};
    std::thread large([&] {
        const MemoryHold hold(&budget, 250);
        got = true;
    });
    UntilWaiting(budget, 1);
    EXPECT_FALSE(got);
    small.reset();
    large.join();
    EXPECT_TRUE(got);
}

// A small request that would fit waits behind a large one that came first,
// so a stream of small images cannot starve a large one.
TEST(MemoryBudget, RequestsAreServedInTheOrderTheyCame) {
    MemoryBudget budget(100);
    auto held = std::make_unique<MemoryHold>(&budget, 60);
    std::vector<int> order;
    std::mutex orderMutex;
    const auto take = [&](std::uint64_t bytes, int name) {
        MemoryHold hold(&budget, bytes);
        const std::lock_guard<std::mutex> lock(orderMutex);
        order.push_back(name);
    };
    std::thread large(take, 80, 1);
    UntilWaiting(budget, 1);
    // Fits beside the 60, but comes second; beside the 80 it does not fit,
    // so it also goes only once the large one is done.
    std::thread small(take, 30, 2);
    UntilWaiting(budget, 2);
    {
        const std::lock_guard<std::mutex> lock(orderMutex);
        EXPECT_TRUE(order.empty());
    }
    held.reset();
    large.join();
    small.join();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(budget.Held(), 0u);
}

TEST(MemoryBudget, HoldResizesWithoutWaitingAndGivesBackWhatItHolds) {
    MemoryBudget budget(100);
    MemoryHold hold(&budget, 64);
    hold.Resize(48);  // the image turned out smaller than its most
    EXPECT_EQ(budget.Held(), 48u);
    EXPECT_TRUE(budget.TryAcquire(52));
    EXPECT_FALSE(budget.TryAcquire(1));
    budget.Release(52);
    hold.Resize(150);  // memory already taken is counted, fit or not
    EXPECT_EQ(budget.Held(), 150u);
    MemoryHold moved = std::move(hold);  // the bytes go with it, counted once
    EXPECT_EQ(moved.Bytes(), 150u);
    EXPECT_EQ(budget.Held(), 150u);
    moved.Reset();
    EXPECT_EQ(budget.Held(), 0u);
    // Without a budget nothing is counted.
    MemoryHold none(nullptr, 1000);
    none.Resize(10);
    EXPECT_FALSE(none.Active());
}

// Many workers taking and giving back never hold more than the capacity.
TEST(MemoryBudget, WorkersTogetherStayWithinTheCapacity) {
    MemoryBudget budget(100);
    std::atomic<std::uint64_t> inUse{0};
    std::atomic<std::uint64_t> most{0};
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < 8; ++w) {
        workers.emplace_back([&, w] {
            for (unsigned i = 0; i < 200; ++i) {
                const std::uint64_t bytes = 10 + (w * 7 + i * 13) % 60;
                const MemoryHold hold(&budget, bytes);
                const std::uint64_t now = inUse += bytes;
                for (std::uint64_t seen = most;
                     now > seen && !most.compare_exchange_weak(seen, now);) {
                }
                inUse -= bytes;
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    EXPECT_LE(most.load(), 100u);
    EXPECT_GT(most.load(), 0u);
    EXPECT_EQ(budget.Held(), 0u);
}

}  // namespace
