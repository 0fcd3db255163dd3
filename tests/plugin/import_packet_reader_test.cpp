// PacketReader: small reads served from buffer-fulls, in stream order, and
// never a byte the stream did not deliver.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "import/packet_reader.h"
#include "support/allocator_hook.h"
#include "support/scripted_stream.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using test::ScriptedStream;
using tga::PacketReader;

// Drives tga::PacketReader through its whole cycle: Open takes a stream reference, a limit and a
// buffer size and makes the first fill, ReadBytes copies out and refills as needed, and Close
// gives up the reference and the buffer. The input comes from Counting, whose values step by 13
// and repeat only after 256 bytes, so a misplaced byte stands out against the expected Slice. The
// fixture closes its reader after each test and checks for leaks; tests with a reader of their own
// close it themselves. A limit of -1 means up to the end of the stream.
Bytes Counting(std::size_t size, std::size_t from = 0) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(from + i * 13);
    return bytes;
}

// Returns the destination even when the read fails, so a test can look at a partial copy. The 0xEE
// fill marks bytes that were not written.
Bytes Read(PacketReader& reader, std::int32_t count, bool expected = true) {
    Bytes out(static_cast<std::size_t>(count), 0xEE);
    EXPECT_EQ(reader.ReadBytes(out.data(), count), expected);
    return out;
}

// The range is not checked: from + count must not go past the end of the bytes.
Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t count) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// Opened and closed around each test, with the leak and reference checks.
class PacketReaderTest : public testing::Test {
protected:
    // The fixture owns the stream, so it is still alive when TearDown closes the reader. A second
    // call would destroy the first stream.
    ScriptedStream& MakeStream(Bytes bytes = {}) {
        stream_ = std::make_unique<ScriptedStream>(std::move(bytes));
        return *stream_;
    }
    // Setting opened_ is what makes TearDown close the reader, so tests must not call reader_.Open
    // directly.
    void Open(ScriptedStream& stream, std::int32_t limit, std::int32_t capacity) {
        reader_.Open(&stream, limit, capacity);
        opened_ = true;
        EXPECT_EQ(stream.OutstandingReferences(), 1) << "the reader holds one reference";
    }
    // A test that uses its own stream and reader leaves stream_ null, hence the early return.
    // Leaks are counted only after Close, which frees the buffer.
    void TearDown() override {
        if (!opened_) return;
        reader_.Close();
        EXPECT_EQ(stream_->OutstandingReferences(), 0);
        EXPECT_EQ(reader_.buffer, nullptr);
        EXPECT_EQ(allocations_.Leaked(), 0);
    }

    // Declared first, so it exists before the stream and the reader and is destroyed after them.
    test::AllocatorHook allocations_;
    std::unique_ptr<ScriptedStream> stream_;
    bool opened_ = false;
    PacketReader reader_;
};

TEST_F(PacketReaderTest, OpenFillsTheFirstBufferFull) {
    ScriptedStream& stream = MakeStream(Counting(100));
    stream.Seek(10, ZK_SEEK_SET, nullptr);
    Open(stream, -1, 64);
    EXPECT_EQ(stream.ReadSizes(), std::vector<std::uint32_t>{64});
    // From position 10 there are 90 bytes left. The first fill requests 64 of them, and the other
    // 26 are still to be requested.
    EXPECT_EQ(reader_.remaining, 90 - 64);
    EXPECT_EQ(reader_.available, 64);
    EXPECT_EQ(Read(reader_, 3), Slice(Counting(100), 10, 3));
}

TEST_F(PacketReaderTest, ZeroBytesAreAlwaysTrueAndTouchNothing) {
    ScriptedStream& stream = MakeStream();
    Open(stream, -1, 16);
    const int reads = stream.ReadCalls();
    // With a count of 0 the destination may be null.
    EXPECT_TRUE(reader_.ReadBytes(nullptr, 0));
    EXPECT_EQ(stream.ReadCalls(), reads);
}

TEST_F(PacketReaderTest, ReadsInStreamOrderAcrossBufferFulls) {
    const Bytes bytes = Counting(3 * 8 + 5);
    ScriptedStream& stream = MakeStream(bytes);
    Open(stream, -1, 8);
    // Sizes that fall short of, straddle and exceed a buffer-full.
    const std::int32_t sizes[] = {3, 3, 1, 4, 12, 1, 5};
    std::size_t at = 0;
    // With fills of 8, the read of 4 takes the last byte of the first fill and 3 of the second.
    // The read of 12 takes the 5 left there and 7 of the third, and the next single byte empties
    // that one.
    for (std::int32_t size : sizes) {
        EXPECT_EQ(Read(reader_, size), Slice(bytes, at, static_cast<std::size_t>(size)));
        at += static_cast<std::size_t>(size);
        const auto handedOut = static_cast<std::int32_t>(at);
        // Every byte is in exactly one place: handed out, waiting in the buffer, or not yet
        // requested. The three counts therefore add up to the 29 bytes of the stream at each step.
        EXPECT_EQ(handedOut + reader_.available + reader_.remaining, 29) << "after " << at;
        EXPECT_LE(reader_.cursor + reader_.available, reader_.buffer + reader_.capacity);
    }
    // The last request is cut to the 29 - 24 = 5 bytes left rather than asking for a whole buffer.
    EXPECT_EQ(stream.ReadSizes(), (std::vector<std::uint32_t>{8, 8, 8, 5}));
    Read(reader_, 1, false);
}

TEST_F(PacketReaderTest, BetweenOneAndTwoBufferFullsTakesTwoFillsThenFails) {
    ScriptedStream& stream = MakeStream(Counting(12));
    Open(stream, -1, 8);
    EXPECT_EQ(Read(reader_, 12), Counting(12));
    // All 12 bytes are handed out, so Fill has nothing to request. It returns false and sets atEnd
    // without calling Read.
    EXPECT_FALSE(reader_.Fill());
    EXPECT_TRUE(reader_.atEnd);
    EXPECT_EQ(stream.ReadSizes(), (std::vector<std::uint32_t>{8, 4}))
        << "the third fill reads nothing";
}

TEST_F(PacketReaderTest, RunsOutPartWayCopyingWhatThereIs) {
    ScriptedStream& stream = MakeStream(Counting(5));
    Open(stream, -1, 8);
    // 8 bytes are asked for and 5 exist: the call returns false, yet those 5 are already in the
    // destination.
    const Bytes got = Read(reader_, 8, false);
    EXPECT_EQ(Slice(got, 0, 5), Counting(5));
    Read(reader_, 1, false);
}

TEST_F(PacketReaderTest, NothingLeftAtOpenFailsTheFirstByte) {
    ScriptedStream& stream = MakeStream(Counting(4));
    stream.Seek(4, ZK_SEEK_SET, nullptr);
    Open(stream, -1, 8);
    EXPECT_TRUE(reader_.atEnd);
    // With nothing remaining, Open does not even make a Read of size 0.
    EXPECT_EQ(stream.ReadCalls(), 0);
    Read(reader_, 1, false);
}

TEST_F(PacketReaderTest, NeverRequestsMoreThanTheLimit) {
    // The limits lie at zero, below, at and above the capacity of 8; 19 takes fills of 8, 8 and 3.
    for (std::int32_t limit : {0, 5, 8, 19}) {
        SCOPED_TRACE(limit);
        ScriptedStream stream(Counting(100));
        PacketReader reader;
        reader.Open(&stream, limit, 8);
        const Bytes got = Read(reader, limit);
        EXPECT_EQ(got, Counting(static_cast<std::size_t>(limit)));
        Read(reader, 1, false);
        reader.Close();
        EXPECT_EQ(stream.BytesDelivered(), static_cast<std::uint64_t>(limit));
        // Adding up the requests is stricter than counting delivered bytes, as it also catches a
        // request that was too large but came up short.
        std::uint32_t requested = 0;
        for (std::uint32_t size : stream.ReadSizes()) requested += size;
        EXPECT_EQ(requested, static_cast<std::uint32_t>(limit));
    }
}

TEST_F(PacketReaderTest, ShortFirstFillHandsOutOnlyWhatArrived) {
    const Bytes bytes = Counting(20);
    ScriptedStream& stream = MakeStream(bytes);
    stream.ShortReadAt(1, 5);  // "success", but 5 of 16 bytes
    Open(stream, -1, 16);
    EXPECT_EQ(Read(reader_, 5), Slice(bytes, 0, 5));
    Read(reader_, 1, false);
    // The second failing read shows that the end is remembered and the stream is not tried again.
    Read(reader_, 1, false);
    EXPECT_EQ(stream.ReadCalls(), 1) << "no fill past a stream that came up short";
    // The 11 bytes that did not arrive are not put back for a later request, so at most 20 - 16 =
    // 4 remain.
    EXPECT_LE(reader_.remaining, 20 - 16) << "remaining never grows";
}

TEST_F(PacketReaderTest, FailedFirstFillHandsOutNothing) {
    ScriptedStream& stream = MakeStream(Counting(20));
    stream.FailReadAt(1);
    Open(stream, -1, 16);
    Read(reader_, 1, false);
    EXPECT_EQ(stream.ReadCalls(), 1);
}

TEST_F(PacketReaderTest, ShortLaterFillFailsTheReadThatNeedsIt) {
    const Bytes bytes = Counting(20);
    ScriptedStream& stream = MakeStream(bytes);
    // The second fill asks for 8 bytes and gets 2, too few for the read of 4 below. After that
    // failure even a single byte is refused.
    stream.ShortReadAt(2, 2);
    Open(stream, -1, 8);
    EXPECT_EQ(Read(reader_, 8), Slice(bytes, 0, 8));
    Read(reader_, 4, false);
    Read(reader_, 1, false);
    EXPECT_EQ(stream.ReadCalls(), 2);
}

TEST_F(PacketReaderTest, OnlyTheDeliveredCountDecides) {
    ScriptedStream& stream = MakeStream(Counting(8));
    // This Read returns a failure code but delivers all 8 bytes, and the reader goes by the count.
    stream.FailWithAllBytesAt(1);
    Open(stream, -1, 8);
    EXPECT_EQ(Read(reader_, 8), Counting(8));
}

TEST_F(PacketReaderTest, NoBufferMeansNoByteAndNoRead) {
    ScriptedStream& stream = MakeStream(Counting(20));
    // Set before Open, because that is where the buffer is allocated. Open still takes its stream
    // reference without a buffer, so Close is needed all the same.
    allocations_.FailNth(1);
    Open(stream, -1, 16);
    EXPECT_EQ(reader_.buffer, nullptr);
    Read(reader_, 1, false);
    Read(reader_, 4, false);
    EXPECT_EQ(stream.ReadCalls(), 0);
}

// A stream whose position lies beyond its end.
class BeyondTheEnd final : public zk_Stream {
public:
    // The count is cleared because the reader judges a Read by it and not by the result.
    HRESULT Read(void*, std::uint32_t, std::uint32_t* got) override {
        ++reads;
        if (got != nullptr) *got = 0;
        return E_FAIL;
    }
    HRESULT Write(const void*, std::uint32_t, std::uint32_t*) override { return E_FAIL; }
    HRESULT Seek(std::int32_t, std::int32_t, std::uint32_t*) override { return E_FAIL; }
    std::int32_t Tell() override { return 50; }
    std::int32_t GetSize() override { return 10; }
    void Destroy() override {}
    int reads = 0;
};

TEST(PacketReader, StreamBeyondItsEndLeavesNothingToRequest) {
    BeyondTheEnd stream;
    PacketReader reader;
    reader.Open(&stream, -1, 16);
    // The size less the position is 10 - 50 = -40. It has to become 0, since a negative number
    // used as an unsigned read size would be a huge request.
    EXPECT_EQ(reader.remaining, 0);
    std::uint8_t byte = 0;
    EXPECT_FALSE(reader.ReadBytes(&byte, 1));
    reader.Close();
    EXPECT_EQ(stream.reads, 0);
}

}  // namespace
