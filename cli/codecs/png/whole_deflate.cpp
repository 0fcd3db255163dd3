#include "codecs/png/whole_deflate.h"

#include <algorithm>
#include <memory>

#ifdef ZK_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace zkimg {
namespace {

// The most a libdeflate compressor takes for itself, with room to spare:
// 0.7 MB up to level 9, 9 MB from 10 on (the near-optimal parser's tables).
constexpr std::uint64_t kCompressorBytes = std::uint64_t{1} << 20;
#ifdef ZK_HAVE_LIBDEFLATE
constexpr std::uint64_t kNearOptimalCompressorBytes = std::uint64_t{10} << 20;
constexpr int kFirstNearOptimalLevel = 10;
#endif

}  // namespace

int WholeDeflateLevel(int level, bool indices) {
    // Measured on photos, slopes and fractals: libdeflate's 7 and 8 write
    // about what zlib's 6 does, in a third of the time; its 12 is its
    // smallest. On colour-mapped photos its 7 writes what zlib's 6 does and
    // its 10 a tenth less.
    static constexpr int kLevels[10] = {0, 1, 2, 3, 4, 6, 7, 8, 9, 12};
    static constexpr int kIndexLevels[10] = {0, 1, 2, 3, 4, 6, 10, 11, 12, 12};
    const auto at = static_cast<std::size_t>(level < 0 ? 0 : level > 9 ? 9 : level);
    return indices ? kIndexLevels[at] : kLevels[at];
}

#ifdef ZK_HAVE_LIBDEFLATE

bool HaveWholeDeflate() { return true; }

std::uint64_t WholeDeflateBytes(std::uint64_t size, int level, bool indices) {
    // libdeflate's own bound: stored blocks at worst, a few bytes each.
    return size + size / 8 + 1024 +
           (WholeDeflateLevel(level, indices) >= kFirstNearOptimalLevel
                ? kNearOptimalCompressorBytes
                : kCompressorBytes);
}

bool DeflateWhole(const std::uint8_t* in, std::size_t size, int level, bool indices,
                  std::vector<std::uint8_t>& out, Failure& failure) {
    const std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(
        libdeflate_alloc_compressor(WholeDeflateLevel(level, indices)), libdeflate_free_compressor);
    if (!compressor) {
        failure = {"cannot write", E_OUTOFMEMORY, {"libdeflate: no memory for a compressor"}};
        return false;
    }
    out.resize(libdeflate_zlib_compress_bound(compressor.get(), size));
    const std::size_t written =
        libdeflate_zlib_compress(compressor.get(), in, size, out.data(), out.size());
    if (written == 0) {
        failure = {"cannot write", E_FAIL, {"libdeflate: the output passed its own bound"}};
        return false;
    }
    out.resize(written);
    return true;
}

#else

bool HaveWholeDeflate() { return false; }

std::uint64_t WholeDeflateBytes(std::uint64_t size, int, bool) { return size + kCompressorBytes; }

bool DeflateWhole(const std::uint8_t*, std::size_t, int, bool, std::vector<std::uint8_t>&,
                  Failure& failure) {
    failure = {"cannot write", E_NOTIMPL, {"this build deflates with zlib only"}};
    return false;
}

#endif

}  // namespace zkimg
