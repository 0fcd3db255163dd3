// jxAlloc and jxFree: the live count and the n-th-allocation fault hook.
#include "zkcore_testing/allocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core_test_helpers.h"
#include "support/allocator_hook.h"

namespace {

TEST(Allocator, FailsExactlyTheNthAllocationFromNowAndOnlyOnce) {
    const std::int64_t liveBefore = zk::LiveAllocationCount();
    test::AllocatorHook failThird;
    // Counting starts here, so the third call below fails, and the fourth shows that the hook does
    // not fire again.
    failThird.FailNth(3);
    void* first = jxAlloc(16);
    void* second = jxAlloc(16);
    void* third = jxAlloc(16);
    void* fourth = jxAlloc(16);
    EXPECT_NE(first, nullptr);
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(third, nullptr);
    EXPECT_NE(fourth, nullptr);
    // Three, not four: the failed allocation must not count as live.
    EXPECT_EQ(zk::LiveAllocationCount(), liveBefore + 3);
    jxFree(first);
    jxFree(second);
    jxFree(fourth);
    EXPECT_EQ(zk::LiveAllocationCount(), liveBefore);
}

TEST(Allocator, ZeroTurnsTheHookOff) {
    test::AllocatorHook failNext;
    failNext.FailNth(1);
    // Cancels the failure while failNext is still in scope, so the allocation that was due to fail
    // must succeed.
    zk::FailNthAllocation(0);
    void* block = jxAlloc(8);
    EXPECT_NE(block, nullptr);
    jxFree(block);
}

TEST(Allocator, ZeroBytesGiveABlockAndFreeingNullIsHarmless) {
    const std::int64_t liveBefore = zk::LiveAllocationCount();
    void* block = jxAlloc(0);
    EXPECT_NE(block, nullptr);  // null would read as a failure
    jxFree(block);
    // If freeing null lowered the count, it would end one below liveBefore.
    jxFree(nullptr);
    EXPECT_EQ(zk::LiveAllocationCount(), liveBefore);
}

TEST(Allocator, HookFiresOnceWhenManyThreadsAllocate) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 500;
    const std::int64_t liveBefore = zk::LiveAllocationCount();
    test::AllocatorHook failOne;
    // The threads make 8 * 500 = 4000 allocations, so the 2000th fails. Which thread meets it
    // depends on scheduling, hence the shared atomic counter.
    failOne.FailNth(kThreads * kPerThread / 2);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&failures] {
            std::vector<void*> blocks;
            for (int i = 0; i < kPerThread; ++i) {
                void* block = jxAlloc(32);
                if (block == nullptr) ++failures;
                // The one null is stored too, since jxFree accepts it.
                blocks.push_back(block);
            }
            for (void* block : blocks) jxFree(block);
        });
    }
    // After the joins each thread has freed its blocks, so both totals are final.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 1);
    EXPECT_EQ(zk::LiveAllocationCount(), liveBefore);
}

}  // namespace
