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
// Rows of this many bytes or more have their level chosen by a sample of
// this size from their middle, deflated at both levels; the near-optimal
// level is taken when it writes a hundredth less there.
constexpr std::size_t kSampledBytes = std::size_t{1} << 20;
constexpr std::size_t kSampleBytes = std::size_t{64} << 10;
constexpr std::size_t kGainDivisor = 100;
// Fewer rows are deflated at the fast level, and again at the near-optimal
// one when they deflate this many times over or more (in tenths): noise, as
// in a photo, deflates less, and there the fast level is within a few
// thousandths of zlib's.
constexpr std::size_t kRetriedRatioTenths = 19;
// Samples that deflate this many times over at the fastest level are flat.
constexpr std::size_t kFlatRatio = 100;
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
    // libdeflate's own bound: stored blocks at worst, a few bytes each; a
    // small image's rows may be deflated twice, each output whole.
    const std::uint64_t output = size + size / 8 + 1024;
    return (size < kSampledBytes ? 2 : 1) * output +
           (WholeDeflateLevel(level, indices) >= kFirstNearOptimalLevel || level >= 6
                ? kNearOptimalCompressorBytes
                : kCompressorBytes);
}

namespace {

using Compressor = std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)>;

Compressor NewCompressor(int deflateLevel) {
    return Compressor(libdeflate_alloc_compressor(deflateLevel), libdeflate_free_compressor);
}

// The bytes `in` deflates to at `deflateLevel`; 0 when no compressor can be had.
std::size_t DeflatedSize(const std::uint8_t* in, std::size_t size, int deflateLevel,
                         std::vector<std::uint8_t>& room) {
    const Compressor compressor = NewCompressor(deflateLevel);
    if (!compressor) return 0;
    room.resize(libdeflate_deflate_compress_bound(compressor.get(), size));
    return libdeflate_deflate_compress(compressor.get(), in, size, room.data(), room.size());
}

}  // namespace

int ChooseWholeDeflateLevel(const std::uint8_t* in, std::size_t size, int level, bool indices) {
    const int fast = WholeDeflateLevel(level, indices);
    if (level < 6 || fast >= kFirstNearOptimalLevel || size < kSampledBytes) return fast;
    const std::size_t sample = kSampleBytes;
    const std::uint8_t* from = in + (size - sample) / 2;
    std::vector<std::uint8_t> room;
    const std::size_t fastBytes = DeflatedSize(from, sample, fast, room);
    const std::size_t nearOptimalBytes = DeflatedSize(from, sample, kFirstNearOptimalLevel, room);
    if (fastBytes == 0 || nearOptimalBytes == 0) return fast;
    return nearOptimalBytes + fastBytes / kGainDivisor < fastBytes ? kFirstNearOptimalLevel : fast;
}

bool SamplesDeflateAHundredfold(const std::uint8_t* in, std::size_t size) {
    if (size < kSampledBytes) return false;
    std::vector<std::uint8_t> room;
    // A quarter, a half and three quarters of the way: a picture flat in one
    // place alone is not taken for a flat one.
    for (std::size_t quarter = 1; quarter <= 3; ++quarter) {
        const std::uint8_t* from = in + (size - kSampleBytes) / 4 * quarter;
        const std::size_t deflated = DeflatedSize(from, kSampleBytes, 1, room);
        if (deflated == 0 || deflated * kFlatRatio >= kSampleBytes) return false;
    }
    return true;
}

bool DeflateWhole(const std::uint8_t* in, std::size_t size, int level, bool indices,
                  std::vector<std::uint8_t>& out, Failure& failure) {
    const int chosen = ChooseWholeDeflateLevel(in, size, level, indices);
    if (!DeflateWholeAt(in, size, chosen, out, failure)) return false;
    if (level < 6 || chosen >= kFirstNearOptimalLevel || size >= kSampledBytes ||
        out.size() * kRetriedRatioTenths > size * 10)
        return true;
    std::vector<std::uint8_t> again;
    Failure ignored;
    if (DeflateWholeAt(in, size, kFirstNearOptimalLevel, again, ignored) &&
        again.size() < out.size())
        out.swap(again);
    return true;
}

bool DeflateWholeAt(const std::uint8_t* in, std::size_t size, int deflateLevel,
                    std::vector<std::uint8_t>& out, Failure& failure) {
    const Compressor compressor = NewCompressor(deflateLevel);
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

int ChooseWholeDeflateLevel(const std::uint8_t*, std::size_t, int level, bool indices) {
    return WholeDeflateLevel(level, indices);
}

bool SamplesDeflateAHundredfold(const std::uint8_t*, std::size_t) { return false; }

bool DeflateWholeAt(const std::uint8_t*, std::size_t, int, std::vector<std::uint8_t>&,
                    Failure& failure) {
    failure = {"cannot write", E_NOTIMPL, {"this build deflates with zlib only"}};
    return false;
}

bool DeflateWhole(const std::uint8_t* in, std::size_t size, int level, bool,
                  std::vector<std::uint8_t>& out, Failure& failure) {
    return DeflateWholeAt(in, size, level, out, failure);
}

#endif

}  // namespace zkimg
