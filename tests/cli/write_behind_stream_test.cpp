// The stream a module writes a file through: its bytes reach the file in
// order whatever the size, writes after a seek land where it says, and a
// write the system refuses fails the stream with the system's reason.
#include "output/write_behind_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "basics/error_collector.h"
#include "platform/files.h"
#include "report/errors.h"
#include "support/noise.h"
#include "support/scratch_folder.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;

class WriteBehind : public ::testing::Test {
protected:
    void SetUp() override { zkimg::InstallErrorSink(); }

    zkimg::Ref<zkimg::WriteBehindStream> Open() {
        std::string error;
        const std::intptr_t handle = zkimg::sys::CreateForWriting(path_.string(), error);
        EXPECT_NE(handle, -1) << error;
        return zkimg::WriteBehind(handle);
    }

    test::ScratchFolder folder_;
    std::filesystem::path path_ = folder_ / "out.bin";
};

// Sizes around the stream's blocks of 4 MiB, written in pieces of rows'
// lengths, some larger than a block.
TEST_F(WriteBehind, EveryByteReachesTheFileInOrder) {
    const struct {
        std::size_t size;
        std::size_t piece;
    } cases[] = {
        {0, 1},
        {1, 1},
        {4 << 20, 24576},
        {(4 << 20) + 1, 4096},
        {(13 << 20) + 5, 24577},
        {(9 << 20) + 3, 5 << 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes in pieces of " + std::to_string(c.piece));
        const Bytes bytes = test::NoiseBytes(c.size, static_cast<std::uint32_t>(c.size));
        const auto stream = Open();
        ASSERT_TRUE(stream);
        for (std::size_t at = 0; at < bytes.size(); at += c.piece) {
            const auto piece = static_cast<std::uint32_t>(std::min(c.piece, bytes.size() - at));
            std::uint32_t written = 0;
            ASSERT_EQ(stream->Write(bytes.data() + at, piece, &written), S_OK);
            EXPECT_EQ(written, piece);
        }
        EXPECT_EQ(stream->Tell(), static_cast<std::int32_t>(c.size));
        EXPECT_EQ(stream->GetSize(), static_cast<std::int32_t>(c.size));
        zkimg::ErrorCollector collector;
        EXPECT_TRUE(stream->Close());
        EXPECT_TRUE(collector.Take().empty());
        EXPECT_EQ(test::ReadFileBytes(path_), bytes);
    }
}

// A header filled in after the data, the way a writer that learns a count
// late does it: the later bytes replace the earlier ones, whichever block
// holds them.
TEST_F(WriteBehind, WritesAfterASeekLandWhereItSays) {
    Bytes expected = test::NoiseBytes((6 << 20) + 17, 7);
    const auto stream = Open();
    ASSERT_TRUE(stream);
    ASSERT_EQ(stream->Write(expected.data(), static_cast<std::uint32_t>(expected.size()), nullptr),
              S_OK);
    const Bytes header = {1, 2, 3, 4, 5};
    std::uint32_t position = 99;
    ASSERT_EQ(stream->Seek(0, ZK_SEEK_SET, &position), S_OK);
    EXPECT_EQ(position, 0u);
    ASSERT_EQ(stream->Write(header.data(), 5, nullptr), S_OK);
    std::copy(header.begin(), header.end(), expected.begin());
    // Across the end of the first block, from the end.
    ASSERT_EQ(stream->Seek(-static_cast<std::int32_t>(expected.size() - (4 << 20) + 2), ZK_SEEK_END,
                           &position),
              S_OK);
    EXPECT_EQ(position, (4u << 20) - 2);
    ASSERT_EQ(stream->Write(header.data(), 5, nullptr), S_OK);
    std::copy(header.begin(), header.end(), expected.begin() + (4 << 20) - 2);
    EXPECT_EQ(stream->Seek(1, ZK_SEEK_END, &position), E_INVALIDARG);
    EXPECT_EQ(stream->Seek(-1, ZK_SEEK_SET, &position), E_INVALIDARG);
    EXPECT_EQ(stream->Tell(), (4 << 20) + 3);
    EXPECT_EQ(stream->GetSize(), static_cast<std::int32_t>(expected.size()));
    EXPECT_TRUE(stream->Close());
    EXPECT_EQ(test::ReadFileBytes(path_), expected);
    std::uint32_t got = 1;
    EXPECT_EQ(stream->Read(&position, 4, &got), E_FAIL);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(stream->Write(header.data(), 5, nullptr), E_FAIL) << "closed";
}

#if !defined(_WIN32)
// A handle the system will not write through: a small file fails when it
// closes, a large one at a later write, and either way the error sink hears
// the reason once, in the core's file stream's words.
TEST_F(WriteBehind, ARefusedWriteFailsTheStreamWithTheReason) {
    test::WriteFileBytes(path_, {9});
    for (const std::size_t size : {std::size_t{10}, std::size_t{40} << 20}) {
        SCOPED_TRACE(size);
        const int readOnly = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(readOnly, 0);
        const auto stream = zkimg::WriteBehind(readOnly);
        ASSERT_TRUE(stream);
        const Bytes bytes = test::NoiseBytes(size, 3);
        zkimg::ErrorCollector collector;
        HRESULT last = S_OK;
        for (std::size_t at = 0; at < size && ZK_SUCCEEDED(last); at += 65536)
            last = stream->Write(
                bytes.data() + at,
                static_cast<std::uint32_t>(std::min<std::size_t>(65536, size - at)), nullptr);
        if (size > (8 << 20)) {
            EXPECT_EQ(last, E_FAIL) << "a later write hears of it";
        }
        EXPECT_FALSE(stream->Close());
        EXPECT_FALSE(stream->Close()) << "and stays failed";
        EXPECT_EQ(collector.Take(), std::vector<std::string>{"write error: Bad file descriptor"});
        EXPECT_EQ(test::ReadFileBytes(path_), Bytes{9});
    }
}
#endif

}  // namespace
