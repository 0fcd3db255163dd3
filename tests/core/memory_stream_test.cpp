// zk::MemoryStream: short reads, seeks outside the stream, writes that grow
// it, read-only streams over a caller's buffer, and the 32-bit limits.
#include "zkcore/memory_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core_test_helpers.h"
#include "support/allocator_hook.h"
#include "support/recording_error_sink.h"

namespace {

// Exercises a reference-counted byte stream held in memory and made in three ways: empty and
// growable, filled with a copy of given bytes, or laid over a caller's array. Tests that keep a
// stream hold it in a StreamPtr, whose deleter calls Release rather than delete, so the reference
// is given back even when a failed ASSERT leaves the test early. Results are judged by return
// code, by the count or position passed out, and by the stream's state afterwards. Several out
// values start at 99, which no call here should give, to show that the call wrote them.
struct ReleaseStream {
    void operator()(zk_Stream* stream) const {
        if (stream != nullptr) stream->Release();
    }
};
using StreamPtr = std::unique_ptr<zk::MemoryStream, ReleaseStream>;

// Each byte equals its index, so a byte read back tells which position it came from.
const std::vector<std::uint8_t> kTenBytes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

TEST(MemoryStream, ReadAtTheEndGivesTheShortCountAndSFalse) {
    StreamPtr stream(zk::MemoryStream::CreateOver(kTenBytes.data(), 10));
    ASSERT_TRUE(stream);
    std::uint8_t buffer[16] = {};
    std::uint32_t got = 99;
    EXPECT_EQ(stream->Read(buffer, 4, &got), S_OK);
    EXPECT_EQ(got, 4u);
    // Only 10 - 4 = 6 bytes are left, so they are copied, counted and reported with S_FALSE, which
    // is still a success code.
    EXPECT_EQ(stream->Read(buffer, 10, &got), S_FALSE);
    EXPECT_EQ(got, 6u);
    EXPECT_EQ(0, std::memcmp(buffer, kTenBytes.data() + 4, 6));
    EXPECT_EQ(stream->Tell(), 10);
    EXPECT_EQ(stream->Read(buffer, 1, &got), S_FALSE);
    EXPECT_EQ(got, 0u);
    // A request for no bytes is met in full even at the end, so it gives S_OK, and the count
    // pointer may be null.
    EXPECT_EQ(stream->Read(buffer, 0, nullptr), S_OK);
}

struct SeekCase {
    std::int32_t origin;
    std::int32_t offset;
    bool allowed;
    std::int32_t positionAfter;  // from position 4 of 10 bytes
};

// The target must lie in 0 to 10, the end included: from position 4, an offset of 6 reaches 10 and
// is allowed, while 7 gives 11 and is refused. INT32_MAX from position 4 does not fit in 32 signed
// bits, so the sum must not wrap round. The last two rows use origins that do not exist.
constexpr SeekCase kSeeks[] = {
    {ZK_SEEK_SET, 0, true, 0},
    {ZK_SEEK_SET, 10, true, 10},
    {ZK_SEEK_SET, 11, false, 4},
    {ZK_SEEK_SET, -1, false, 4},
    {ZK_SEEK_CUR, -4, true, 0},
    {ZK_SEEK_CUR, -5, false, 4},
    {ZK_SEEK_CUR, 6, true, 10},
    {ZK_SEEK_CUR, 7, false, 4},
    {ZK_SEEK_END, 0, true, 10},
    {ZK_SEEK_END, -10, true, 0},
    {ZK_SEEK_END, 1, false, 4},
    {ZK_SEEK_END, -11, false, 4},
    {ZK_SEEK_END, INT32_MIN, false, 4},
    {ZK_SEEK_CUR, INT32_MAX, false, 4},
    {3, 0, false, 4},
    {-1, 0, false, 4},
};

TEST(MemoryStream, SeekOutsideFailsAndKeepsThePosition) {
    StreamPtr readOnly(zk::MemoryStream::CreateOver(kTenBytes.data(), 10));
    StreamPtr growable(zk::MemoryStream::CreateFrom(kTenBytes));
    // The growable stream keeps the same bounds: a seek never extends it, only a write does.
    for (zk::MemoryStream* stream : {readOnly.get(), growable.get()}) {
        ASSERT_NE(stream, nullptr);
        for (const SeekCase& c : kSeeks) {
            SCOPED_TRACE(testing::Message() << "origin " << c.origin << " offset " << c.offset);
            // Earlier cases may have moved the stream, so each one starts again from 4.
            ASSERT_EQ(stream->Seek(4, ZK_SEEK_SET, nullptr), S_OK);
            std::uint32_t position = 99;
            const HRESULT result = stream->Seek(c.offset, c.origin, &position);
            EXPECT_EQ(ZK_SUCCEEDED(result), c.allowed);
            EXPECT_EQ(stream->Tell(), c.positionAfter);
            // A refused seek still passes out the position, here the unchanged 4 in place of 99.
            EXPECT_EQ(position, static_cast<std::uint32_t>(c.positionAfter));
        }
    }
}

TEST(MemoryStream, WritesGrowTheStreamAndOverwriteInPlace) {
    StreamPtr stream(zk::MemoryStream::New());
    ASSERT_TRUE(stream);
    std::uint32_t written = 0;
    ASSERT_EQ(stream->Write("abc", 3, &written), S_OK);
    EXPECT_EQ(written, 3u);
    ASSERT_EQ(stream->Seek(1, ZK_SEEK_SET, nullptr), S_OK);
    // Starting at 1, the four bytes replace 'b' and 'c' and add two more, so the size goes from 3
    // to 1 + 4 = 5.
    ASSERT_EQ(stream->Write("XYZW", 4, nullptr), S_OK);
    EXPECT_EQ(stream->GetSize(), 5);
    EXPECT_EQ(stream->Tell(), 5);
    EXPECT_EQ(stream->Bytes(), (std::vector<std::uint8_t>{'a', 'X', 'Y', 'Z', 'W'}));

    // What was written reads back.
    ASSERT_EQ(stream->Seek(0, ZK_SEEK_SET, nullptr), S_OK);
    char back[5] = {};
    EXPECT_EQ(stream->Read(back, 5, nullptr), S_OK);
    EXPECT_EQ(0, std::memcmp(back, "aXYZW", 5));
}

// Writes of a few bytes at a time, with seeks back over what was written,
// keep every byte as a plain vector written the same way does.
TEST(MemoryStream, ManySmallWritesAndOverwritesKeepEveryByte) {
    StreamPtr stream(zk::MemoryStream::New());
    ASSERT_TRUE(stream);
    std::vector<std::uint8_t> expected;
    std::uint32_t position = 0;
    for (std::uint32_t step = 0; step < 3000; ++step) {
        // Step 97 is the first to go back, from 385 to 345, so the next writes overlap old bytes
        // and later run past the end again.
        if (step % 97 == 0 && position > 40) {
            position -= 40;
            ASSERT_EQ(stream->Seek(static_cast<std::int32_t>(position), ZK_SEEK_SET, nullptr),
                      S_OK);
        }
        const std::uint8_t piece[7] = {static_cast<std::uint8_t>(step), 1, 2, 3, 4, 5, 6};
        const std::uint32_t count = 1 + step % 7;
        ASSERT_EQ(stream->Write(piece, count, nullptr), S_OK);
        // Grows only when the write passes the end; resizing every time would cut off the tail
        // after a step back.
        if (expected.size() < position + count) expected.resize(position + count);
        std::memcpy(expected.data() + position, piece, count);
        position += count;
    }
    EXPECT_EQ(stream->Tell(), static_cast<std::int32_t>(position));
    EXPECT_EQ(stream->Size(), expected.size());
    EXPECT_EQ(stream->Bytes(), expected);
}

TEST(MemoryStream, OverACallersBufferReadsInPlaceAndRefusesWrites) {
    std::vector<std::uint8_t> callers = kTenBytes;
    StreamPtr stream(zk::MemoryStream::CreateOver(callers.data(), 10));
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->Data(), callers.data());  // no copy
    std::uint32_t written = 99;
    EXPECT_TRUE(ZK_FAILED(stream->Write("zz", 2, &written)));
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(callers, kTenBytes);
    EXPECT_EQ(stream->GetSize(), 10);
}

TEST(MemoryStream, FromBytesIsACopy) {
    std::vector<std::uint8_t> bytes = kTenBytes;
    StreamPtr stream(zk::MemoryStream::CreateFrom(bytes));
    ASSERT_TRUE(stream);
    // If the stream merely pointed at the vector, its first byte would now read 0xEE.
    bytes[0] = 0xEE;
    EXPECT_EQ(stream->Bytes(), kTenBytes);
}

// Sizes past INT32_MAX are refused before any byte of the buffer is touched,
// so a small buffer stands in for the huge one.
TEST(MemoryStream, NeverGrowsPastTheLargest32BitPosition) {
    StreamPtr stream(zk::MemoryStream::New());
    ASSERT_TRUE(stream);
    // With the position at 1, a write of INT32_MAX bytes is too large only because of the sum,
    // which a check of the count alone would miss.
    ASSERT_EQ(stream->Write("a", 1, nullptr), S_OK);
    const std::uint8_t small[4] = {};
    std::uint32_t written = 99;
    EXPECT_EQ(stream->Write(small, 0x80000000u, &written), E_OUTOFMEMORY);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(stream->Write(small, 0x7FFFFFFFu, nullptr), E_OUTOFMEMORY);  // 1 + INT32_MAX
    // In 32 bits 1 + 0xFFFFFFFF is 0, which would pass a plain comparison with the limit.
    EXPECT_EQ(stream->Write(small, 0xFFFFFFFFu, nullptr), E_OUTOFMEMORY);  // would wrap
    EXPECT_EQ(stream->GetSize(), 1);
    EXPECT_EQ(stream->Tell(), 1);
}

TEST(MemoryStream, BufferTooLargeForAStreamIsRefused) {
    // Has to exist before the call, since the refusal itself returns only null and the reason is
    // read from here.
    test::RecordingErrorSink errors;
    const std::uint8_t small[4] = {};
    EXPECT_EQ(zk::MemoryStream::CreateOver(small, 0x80000000u), nullptr);
    EXPECT_NE(core_test::LastMessage(errors).find("2147483647"), std::string::npos)
        << core_test::LastMessage(errors);
}

TEST(MemoryStream, NoMemoryForTheStreamGivesNull) {
    test::AllocatorHook failNext;
    failNext.FailNth(1);
    EXPECT_EQ(zk::MemoryStream::New(), nullptr);
}

}  // namespace
