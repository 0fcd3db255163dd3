// Pixel blocks: large ones mapped 2 MiB-aligned with transparent huge pages
// asked for, small ones (and every block where there is no mmap) from the heap.
#include "image/pixel_block.h"

#include <cstdint>
#include <cstring>
#include <mutex>

#include "objects/allocation.h"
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
    // The aligned start is found from the address, then reached by pointer
    // arithmetic within the mapping.
    const auto first = reinterpret_cast<std::uintptr_t>(area);
    const std::size_t head = RoundUp(first, kHugePageBytes) - first;
    const std::size_t tail = slack - head;
    std::uint8_t* const block = static_cast<std::uint8_t*>(area) + head;
    if (head != 0) munmap(area, head);
    if (tail != 0) munmap(block + length, tail);
#ifdef MADV_HUGEPAGE
    // Only advice: without transparent huge pages the block still works.
    madvise(block, length, MADV_HUGEPAGE);
#endif
    return block;
}

// The last mapped block given back, kept for the next image of the same
// length: a viewer that makes a new image for every picture then refills
// memory that is already there, as the heap would give it back, instead of
// taking fresh pages from the kernel each time. Up to kMostKeptBytes; one
// block for the whole process, so nothing more than that stays held.
class KeptBlock {
public:
    static constexpr std::size_t kMostKeptBytes = std::size_t{64} << 20;

    // A kept block of `length`, or null. A kept block of another length is
    // given back to the kernel first, so that it never adds to a new one.
    void* Take(std::size_t length) {
        const std::lock_guard<std::mutex> lock(mutex_);
        void* block = nullptr;
        if (block_ != nullptr && length_ == length) {
            block = block_;
        } else if (block_ != nullptr) {
            munmap(block_, length_);
        }
        block_ = nullptr;
        return block;
    }

    // Keeps `block` (giving back the one kept before), or gives it back.
    void Give(void* block, std::size_t length) {
        void* dropped = block;
        std::size_t droppedLength = length;
        if (length <= kMostKeptBytes) {
            const std::lock_guard<std::mutex> lock(mutex_);
            dropped = block_;
            droppedLength = length_;
            block_ = block;
            length_ = length;
        }
        if (dropped != nullptr) munmap(dropped, droppedLength);
    }

private:
    std::mutex mutex_;
    void* block_ = nullptr;
    std::size_t length_ = 0;
};

KeptBlock keptBlock;

}  // namespace

void* AllocatePixelBlock(std::size_t bytes) {
    if (bytes < kMappedPixelBlockBytes) return AllocateZeroed(bytes);
    if (bytes > SIZE_MAX - 2 * kHugePageBytes) return nullptr;
    if (AllocationShouldFail()) return nullptr;
    const std::size_t length = MappedLength(bytes);
    void* block = keptBlock.Take(length);
    if (block != nullptr) {
        std::memset(block, 0, length);  // new images are zeroed, whatever the block held
    } else {
        block = MapAligned(length);
    }
    if (block != nullptr) CountTaken();
    return block;
}

void FreePixelBlock(void* block, std::size_t bytes) {
    if (block == nullptr) return;
    if (bytes < kMappedPixelBlockBytes) {
        jxFree(block);
        return;
    }
    keptBlock.Give(block, MappedLength(bytes));
    CountReturned();
}

#else

// No mmap here (Windows): the heap's zeroed blocks, whatever their size.
void* AllocatePixelBlock(std::size_t bytes) { return AllocateZeroed(bytes); }

void FreePixelBlock(void* block, std::size_t) { jxFree(block); }

#endif

}  // namespace zk::detail
