// A whole image's filtered rows deflated in one call, where the build has
// libdeflate: three times as fast as zlib for a file a hundredth larger at
// most, but it takes its input and output whole and ends every call's output
// with a final block, so it serves only where one thread writes the whole
// stream. Bands, which are joined into one stream, stay with zlib.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "basics/failure.h"

namespace zkimg {

// Whether this build deflates whole images with libdeflate.
bool HaveWholeDeflate();

// libdeflate's level for zlib's `level` (0 to 9): 0 stores, 1 is the
// fastest, 9 the smallest, and the default 6 is libdeflate's 7, whose files
// are about as large as zlib's at 6. Palette indices (`indices`), one byte per
// pixel, take its near-optimal levels from 6 on (6 is its 10): a tenth
// smaller than zlib's in about the time zlib takes.
int WholeDeflateLevel(int level, bool indices = false);

// The bytes DeflateWhole takes besides its input for `size` bytes of input
// at `level` (for palette `indices` or not): the room for the worst output
// and the compressor's own state.
std::uint64_t WholeDeflateBytes(std::uint64_t size, int level, bool indices);

// The libdeflate level for a whole image's rows at zlib's `level`: from 6
// on, where WholeDeflateLevel gives less than the near-optimal 10, the rows
// of a large image have a sample from their middle deflated at both, and 10
// is taken when it writes a hundredth less there. Photos keep the fast
// level, within a few thousandths of zlib's; slopes and short repeating
// patterns, where the fast level is two per cent larger than zlib's, take
// 10, which is smaller than zlib's and faster. (DeflateWhole deflates the
// rows of a smaller image that deflate well at both levels and keeps the
// shorter.)
int ChooseWholeDeflateLevel(const std::uint8_t* in, std::size_t size, int level, bool indices);

// Whether the rows of a large image (1 MiB or more) deflate a hundredfold or
// more at libdeflate's fastest level in samples from across them: a flat
// picture, where zlib's longer matches write a few per cent less than
// libdeflate does at any level, at about its speed. False without libdeflate.
bool SamplesDeflateAHundredfold(const std::uint8_t* in, std::size_t size);

// `in` deflated at zlib's `level` (for palette `indices` or not) as a whole
// zlib stream (header and check included) into `out`; false with `failure` set.
bool DeflateWhole(const std::uint8_t* in, std::size_t size, int level, bool indices,
                  std::vector<std::uint8_t>& out, Failure& failure);
// The same at libdeflate's own level `deflateLevel` (0 to 12).
bool DeflateWholeAt(const std::uint8_t* in, std::size_t size, int deflateLevel,
                    std::vector<std::uint8_t>& out, Failure& failure);

}  // namespace zkimg
