// memcpy of the same pixel bytes: the ceiling for any decoder or encoder.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "adapters.h"
#include "pictures.h"

namespace bench {
namespace {

void Keep(const std::uint8_t* bytes, std::size_t size, Output& out) {
    if (out.keep == nullptr) return;
    out.keep->assign(bytes, bytes + size);
}

}  // namespace

bool MemcpyDecode(const std::uint8_t* file, std::size_t size, Output& out) {
    if (out.buffer.size() < size) out.buffer.resize(size);
    std::memcpy(out.buffer.data(), file, size);
    Keep(out.buffer.data(), size, out);
    return true;
}

bool MemcpyFreshDecode(const std::uint8_t* file, std::size_t size, Output& out) {
    auto* fresh = static_cast<std::uint8_t*>(std::malloc(size));
    if (fresh == nullptr) return false;
    std::memcpy(fresh, file, size);
    // Not to be dropped as a copy nobody reads.
    benchmark::DoNotOptimize(fresh);
    benchmark::ClobberMemory();
    Keep(fresh, size, out);
    std::free(fresh);
    return true;
}

bool MemcpyEncode(const EncodeInput& in, EncodeOutput& out) {
    const std::vector<std::uint8_t>& pixels = in.picture->pixels;
    if (out.bytes.size() < pixels.size()) out.bytes.resize(pixels.size());
    std::memcpy(out.bytes.data(), pixels.data(), pixels.size());
    if (out.keep != nullptr)
        out.keep->assign(out.bytes.begin(),
                         out.bytes.begin() + static_cast<std::ptrdiff_t>(pixels.size()));
    return true;
}

}  // namespace bench
