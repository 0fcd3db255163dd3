// Pixel blocks: large ones mapped 2 MiB-aligned with transparent huge pages
// asked for, small ones (and every block where there is no mmap) from the heap.
#include "pixel_block.h"

#include <cstdint>

#include "allocation.h"
#include "zk/api.h"

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#include <unistd.h>
#define ZK_MAPPED_PIXEL_BLOCKS 1
#else
#define ZK_MAPPED_PIXEL_BLOCKS 0
#endif

namespace zk::detail {

#if ZK_MAPPED_PIXEL_BLOCKS
namespace {

std::size_t PageBytes() {
    static const std::size_t pageBytes = [] {
        const long reported = sysconf(_SC_PAGESIZE);
        return reported > 0 ? static_cast<std::size_t>(reported) : std::size_t{4096};
    }();
    return pageBytes;
}

std::size_t RoundUp(std::size_t value, std::size_t multiple) {
    return (value + multiple - 1) / multiple * multiple;
}

// The mapped length of a block: whole pages. The tail beyond the last whole
// 2 MiB stays on small pages, so the block never takes more memory than its
// pages.
std::size_t MappedLength(std::size_t bytes) { return RoundUp(bytes, PageBytes()); }

// Maps more than asked, keeps the 2 MiB-aligned stretch and unmaps the rest.
// Anonymous mappings are zeroed by the kernel.
void* MapAligned(std::size_t length) {
    const std::size_t slack = kHugePageBytes - PageBytes();
    void* area =
        mmap(nullptr, length + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) return nullptr;
    const auto first = reinterpret_cast<std::uintptr_t>(area);
    const std::uintptr_t start = RoundUp(first, kHugePageBytes);
    const std::size_t head = start - first;
    const std::size_t tail = slack - head;
    if (head != 0) munmap(area, head);
    if (tail != 0) munmap(reinterpret_cast<void*>(start + length), tail);
    void* block = reinterpret_cast<void*>(start);
#ifdef MADV_HUGEPAGE
    // Only advice: without transparent huge pages the block still works.
    madvise(block, length, MADV_HUGEPAGE);
#endif
    return block;
}

}  // namespace

void* AllocatePixelBlock(std::size_t bytes) {
    if (bytes < kMappedPixelBlockBytes) return AllocateZeroed(bytes);
    if (bytes > SIZE_MAX - 2 * kHugePageBytes) return nullptr;
    if (AllocationShouldFail()) return nullptr;
    void* block = MapAligned(MappedLength(bytes));
    if (block != nullptr) CountTaken();
    return block;
}

void FreePixelBlock(void* block, std::size_t bytes) {
    if (block == nullptr) return;
    if (bytes < kMappedPixelBlockBytes) {
        jxFree(block);
        return;
    }
    munmap(block, MappedLength(bytes));
    CountReturned();
}

#else

// No mmap here (Windows): the heap's zeroed blocks, whatever their size.
void* AllocatePixelBlock(std::size_t bytes) { return AllocateZeroed(bytes); }

void FreePixelBlock(void* block, std::size_t) { jxFree(block); }

#endif

}  // namespace zk::detail
