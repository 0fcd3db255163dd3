// Undoing a row's filter piece by piece gives the bytes undoing it whole
// gives, for every filter type and pixel width, wherever the pieces are cut.
#include "codecs/png/png_unfilter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/noise.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(UnfilterRowPiece, PiecesGiveWhatTheWholeRowGives) {
    // No multiple of any pixel width above 1, so those rows end in a partial pixel; the last piece
    // also comes out short for every piece size but 1.
    constexpr std::size_t kLength = 103;
    const Bytes above = test::NoiseBytes(kLength, 1);
    for (const std::size_t pixelBytes : {std::size_t{1}, std::size_t{2}, std::size_t{3},
                                         std::size_t{4}, std::size_t{6}, std::size_t{8}}) {
        // The five filter types PNG defines: None, Sub, Up, Average and Paeth.
        for (std::uint8_t type = 0; type <= 4; ++type) {
            for (const bool first : {false, true}) {
                // Cuts inside the first pixel, at pixel edges and between them.
                for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, pixelBytes,
                                                std::size_t{5}, std::size_t{64}}) {
                    SCOPED_TRACE("filter " + std::to_string(type) + ", " +
                                 std::to_string(pixelBytes) + " bytes a pixel, pieces of " +
                                 std::to_string(piece) + (first ? ", first row" : ""));
                    // Seeds 2 to 6, so the row never shares its seed with the row above, which
                    // uses 1.
                    const Bytes filtered = test::NoiseBytes(kLength, 2 + type);
                    // Null stands for the missing row above the first one.
                    const std::uint8_t* previous = first ? nullptr : above.data();
                    Bytes whole = filtered;
                    ASSERT_TRUE(
                        zkimg::UnfilterRow(type, whole.data(), previous, kLength, pixelBytes));
                    Bytes pieces = filtered;
                    // Pieces are offsets into one row, undone in place from left to right, because
                    // a filter may need bytes already restored to its left. Pieces of 64 give [0,
                    // 64) and [64, 103).
                    for (std::size_t begin = 0; begin < kLength; begin += piece) {
                        ASSERT_TRUE(zkimg::UnfilterRowPiece(type, pieces.data(), previous, begin,
                                                            std::min(kLength, begin + piece),
                                                            pixelBytes));
                    }
                    EXPECT_EQ(pieces, whole);
                }
            }
        }
    }
    // Type 5 and a pixel width of 5 must each be refused before any byte of the row changes.
    Bytes row = test::NoiseBytes(kLength, 9);
    const Bytes before = row;
    EXPECT_FALSE(zkimg::UnfilterRowPiece(5, row.data(), above.data(), 0, 50, 3));
    EXPECT_FALSE(zkimg::UnfilterRowPiece(1, row.data(), above.data(), 0, 50, 5));
    EXPECT_EQ(row, before);
}

}  // namespace
