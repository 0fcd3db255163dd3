// Internal allocation helpers of the core: every block the core takes for its
// objects and pixels goes through the same counter and fault hook as jxAlloc.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

#include "zk/api.h"

namespace zk::detail {

// Like jxAlloc, but the block is zeroed (calloc underneath, so large blocks
// are not touched page by page). Returned with jxFree.
void* AllocateZeroed(std::size_t size);

// The fault hook and the counter behind jxAlloc, for blocks the core takes
// by other means (pixel blocks mapped from the kernel). Consulting the hook
// counts as one allocation; a block taken is counted with CountTaken and,
// when given back, with CountReturned.
bool AllocationShouldFail();
void CountTaken();
void CountReturned();

// Constructs a T in storage from jxAlloc; null when no memory can be had.
template <typename T, typename... Args>
T* NewObject(Args&&... args) {
    void* storage = jxAlloc(sizeof(T));
    if (storage == nullptr) return nullptr;
    return ::new (storage) T(std::forward<Args>(args)...);
}

// Ends an object made by NewObject.
template <typename T>
void DeleteObject(T* object) {
    if (object == nullptr) return;
    object->~T();
    jxFree(object);
}

}  // namespace zk::detail
