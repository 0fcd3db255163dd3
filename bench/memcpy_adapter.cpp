// memcpy of the same pixel bytes: the ceiling for any decoder or encoder.
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "adapters.h"
#include "pictures.h"

namespace bench {
namespace {

// A copy of the output for the first run's check, when one is asked for.
void Keep(const std::uint8_t* bytes, std::size_t size, std::vector<std::uint8_t>* keep) {
    if (keep == nullptr) return;
    keep->assign(bytes, bytes + size);
}

}  // namespace

bool MemcpyDecode(const std::uint8_t* file, std::size_t size, Output& out) {
    if (out.buffer.size() < size) out.buffer.resize(size);
    std::memcpy(out.buffer.data(), file, size);
    Keep(out.buffer.data(), size, out.keep);
    return true;
}

// Fresh pages from the kernel every run, as a new image of this size gets
// them from malloc in a fresh process. malloc itself would sometimes hand
// back memory of an earlier run, and the ceiling would change from case to
// case with what the heap happens to hold.
bool MemcpyFreshDecode(const std::uint8_t* file, std::size_t size, Output& out) {
    void* fresh = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (fresh == MAP_FAILED) return false;
    std::memcpy(fresh, file, size);
    // Not to be dropped as a copy nobody reads.
    benchmark::DoNotOptimize(fresh);
    benchmark::ClobberMemory();
    Keep(static_cast<const std::uint8_t*>(fresh), size, out.keep);
    munmap(fresh, size);
    return true;
}

bool MemcpyEncode(const EncodeInput& in, EncodeOutput& out) {
    const std::vector<std::uint8_t>& pixels = in.picture->pixels;
    if (out.bytes.size() < pixels.size()) out.bytes.resize(pixels.size());
    std::memcpy(out.bytes.data(), pixels.data(), pixels.size());
    Keep(out.bytes.data(), pixels.size(), out.keep);
    return true;
}

}  // namespace bench
