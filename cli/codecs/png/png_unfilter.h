// Undoing the filters of a PNG's rows (none, sub, up, average, Paeth).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zkimg {

// Undoes filter `type` on the `length` bytes of `row` (the bytes after the
// row's filter-type byte), in place. `previous` is the row above, already
// unfiltered and as long, or null for the first row of an image or pass,
// which counts as zeros. `pixelBytes` is the bytes of one pixel, 1 for
// depths below 8 bits. False for a filter type PNG does not define, with
// the row left as it was.
bool UnfilterRow(std::uint8_t type, std::uint8_t* row, const std::uint8_t* previous,
                 std::size_t length, std::size_t pixelBytes);
// The same for bytes `begin` to `end` of the row alone, those before `begin`
// already undone: a row is undone piece by piece, each piece needing only
// the row above as far as its own end.
bool UnfilterRowPiece(std::uint8_t type, std::uint8_t* row, const std::uint8_t* previous,
                      std::size_t begin, std::size_t end, std::size_t pixelBytes);

}  // namespace zkimg
