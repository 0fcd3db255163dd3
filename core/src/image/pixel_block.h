// Storage for an image's pixels: zeroed, counted and subject to the fault
// hook like every other block of the core.
#pragma once

#include <cstddef>

namespace zk::detail {

// Blocks from this size up are mapped from the kernel on their own, aligned
// to 2 MiB and marked for transparent huge pages, so that a new image costs
// one page fault per 2 MiB instead of one per 4 KiB. The last one given back
// (up to 64 MiB) is kept for the next block of its length, which then costs
// no page fault at all. Smaller ones come from the heap.
inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
inline constexpr std::size_t kMappedPixelBlockBytes = kHugePageBytes;

// `bytes` zeroed bytes, or null when they cannot be had.
void* AllocatePixelBlock(std::size_t bytes);
// Gives back a block from AllocatePixelBlock of the same `bytes`; null is ignored.
void FreePixelBlock(void* block, std::size_t bytes);

}  // namespace zk::detail
