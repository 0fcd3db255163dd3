// AllocatorHook: the allocator's fault hook and a leak check, for one scope.
//
//   test::AllocatorHook allocations;
//   allocations.FailNth(2);              // the 2nd jxAlloc from now gives null
//   filter->Load(&stream, &slot, 0);
//   EXPECT_EQ(allocations.Leaked(), 0);  // every block taken was given back
//
// Leaked() counts the jxAlloc blocks alive now minus those alive when the
// hook was made. The destructor turns the fault hook off.
#pragma once

#include <cstdint>

namespace test {

class AllocatorHook {
public:
    AllocatorHook();
    ~AllocatorHook();
    AllocatorHook(const AllocatorHook&) = delete;
    AllocatorHook& operator=(const AllocatorHook&) = delete;

    // 1: the next allocation fails; 0 turns the hook off.
    void FailNth(std::int64_t n);
    std::int64_t Leaked() const;

private:
    std::int64_t liveAtStart_;
};

}  // namespace test
