// zk::FileStream: open errors, writing and reading back, seeks outside the
// file, write errors kept for Close, and files too large for a stream.
#include "zkcore/file_stream.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core_test_helpers.h"
#include "support/allocator_hook.h"
#include "support/recording_error_sink.h"
#include "support/scratch_folder.h"

namespace {

using Mode = zk::FileStream::Mode;

struct ReleaseStream {
    void operator()(zk_Stream* stream) const {
        if (stream != nullptr) stream->Release();
    }
};
using StreamPtr = std::unique_ptr<zk::FileStream, ReleaseStream>;

StreamPtr Open(const std::string& path, Mode mode, std::string& error) {
    return StreamPtr(zk::FileStream::Open(path, mode, error));
}

#ifndef _WIN32
// A host fills a file it made itself through the descriptor it holds: even
// one whose mode no longer lets it be opened for writing by name. A handle
// that is no open file is refused with the system's reason.
TEST(FileStream, AdoptedDescriptorIsWrittenAndClosedWithTheStream) {
    test::ScratchFolder folder;
    const std::string path = folder.File("private.bin");
    const int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0400);
    ASSERT_GE(descriptor, 0);
    std::string error;
    {
        StreamPtr out(zk::FileStream::Adopt(descriptor, error));
        ASSERT_TRUE(out) << error;
        ASSERT_EQ(out->Write("kept", 4, nullptr), S_OK);
        EXPECT_TRUE(out->Close());
    }
    EXPECT_EQ(fcntl(descriptor, F_GETFD), -1);  // closed with the stream
    EXPECT_EQ(test::ReadFileBytes(path), (std::vector<unsigned char>{'k', 'e', 'p', 't'}));
    EXPECT_FALSE(zk::FileStream::Adopt(-1, error));
    EXPECT_EQ(error, std::string("cannot write to an open file: ") + std::strerror(EBADF));
}
#endif

TEST(FileStream, WrittenBytesReadBack) {
    test::ScratchFolder folder;
    // A name beyond ASCII: on Windows it reaches the file system as UTF-16.
    const std::string path = folder.File("aus-größe-ü.bin");
    std::string error;
    {
        StreamPtr out = Open(path, Mode::Write, error);
        ASSERT_TRUE(out) << error;
        std::uint32_t written = 0;
        ASSERT_EQ(out->Write("header--", 8, &written), S_OK);
        EXPECT_EQ(written, 8u);
        ASSERT_EQ(out->Write("body", 4, nullptr), S_OK);
        EXPECT_EQ(out->GetSize(), 12);
        // Going back to fill in a field leaves the length alone.
        ASSERT_EQ(out->Seek(6, ZK_SEEK_SET, nullptr), S_OK);
        ASSERT_EQ(out->Write("OK", 2, nullptr), S_OK);
        EXPECT_EQ(out->GetSize(), 12);
        EXPECT_TRUE(out->Close());
        EXPECT_TRUE(ZK_FAILED(out->Write("x", 1, nullptr)));  // closed
    }
    StreamPtr in = Open(path, Mode::Read, error);
    ASSERT_TRUE(in) << error;
    EXPECT_EQ(in->GetSize(), 12);
    char buffer[20] = {};
    std::uint32_t got = 0;
    EXPECT_EQ(in->Read(buffer, 20, &got), S_FALSE);
    EXPECT_EQ(got, 12u);
    EXPECT_EQ(std::string(buffer, got), "headerOKbody");
}

// A buffer smaller than the data, so that it is filled and emptied many
// times, with reads and writes that straddle its end and seeks between them;
// the buffer must outlive the file it serves (the sanitizers see it).
TEST(FileStream, ALargerBufferGivesTheSameBytesAndIsOnlyTakenBeforeUse) {
    test::ScratchFolder folder;
    const std::string path = folder.File("buffered.bin");
    std::vector<std::uint8_t> bytes(1000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    std::string error;
    {
        StreamPtr out = Open(path, Mode::Write, error);
        ASSERT_TRUE(out) << error;
        ASSERT_TRUE(out->SetBufferSize(64));
        EXPECT_FALSE(out->SetBufferSize(128));  // one buffer a stream
        for (std::size_t at = 0; at < bytes.size(); at += 10)
            ASSERT_EQ(out->Write(bytes.data() + at, 10, nullptr), S_OK);
        EXPECT_FALSE(out->SetBufferSize(128));
    }  // released without Close: the bytes still reach the file
    StreamPtr in = Open(path, Mode::Read, error);
    ASSERT_TRUE(in) << error;
    ASSERT_TRUE(in->SetBufferSize(64));
    std::vector<std::uint8_t> back(bytes.size());
    std::uint32_t got = 0;
    ASSERT_EQ(in->Read(back.data(), 333, &got), S_OK);
    ASSERT_EQ(in->Read(back.data() + 333, 667, &got), S_OK);
    EXPECT_EQ(back, bytes);
    ASSERT_EQ(in->Seek(990, ZK_SEEK_SET, nullptr), S_OK);
    std::uint8_t tail[10] = {};
    ASSERT_EQ(in->Read(tail, 10, &got), S_OK);
    EXPECT_TRUE(std::equal(tail, tail + 10, bytes.begin() + 990));

    // Too late once the stream has been used; without memory, the stream
    // keeps the C library's buffer and works on.
    StreamPtr used = Open(path, Mode::Read, error);
    ASSERT_EQ(used->Seek(0, ZK_SEEK_END, nullptr), S_OK);
    EXPECT_FALSE(used->SetBufferSize(64));
    StreamPtr starved = Open(path, Mode::Read, error);
    {
        test::AllocatorHook allocations;
        allocations.FailNth(1);
        EXPECT_FALSE(starved->SetBufferSize(64));
    }
    ASSERT_EQ(starved->Read(back.data(), 1000, &got), S_OK);
    EXPECT_EQ(back, bytes);
}

// A buffer above the cap is refused with the reason told, and the stream
// works on with the C library's buffer; exactly the cap is taken.
TEST(FileStream, ABufferAboveTheCapIsRefusedAndTheStreamWorksOn) {
    test::ScratchFolder folder;
    const std::string path = folder.File("capped.bin");
    std::string error;
    {
        StreamPtr out = Open(path, Mode::Write, error);
        ASSERT_TRUE(out) << error;
        for (const std::uint32_t bytes : {zk::kMostFileBufferBytes + 1, UINT32_MAX}) {
            test::RecordingErrorSink errors;
            EXPECT_FALSE(out->SetBufferSize(bytes)) << bytes;
            EXPECT_EQ(core_test::LastMessage(errors),
                      "a file buffer of " + std::to_string(bytes) +
                          " bytes is refused: at most 67108864 bytes (64 MiB)");
        }
        ASSERT_EQ(out->Write("kept", 4, nullptr), S_OK);
        EXPECT_TRUE(out->Close());
    }
    StreamPtr in = Open(path, Mode::Read, error);
    ASSERT_TRUE(in) << error;
    EXPECT_TRUE(in->SetBufferSize(zk::kMostFileBufferBytes));
    char back[4] = {};
    ASSERT_EQ(in->Read(back, 4, nullptr), S_OK);
    EXPECT_EQ(std::string(back, 4), "kept");
}

TEST(FileStream, SeekOutsideFailsAndKeepsThePosition) {
    test::ScratchFolder folder;
    const std::string path = folder.File("ten.bin");
    std::ofstream(path, std::ios::binary) << "0123456789";
    std::string error;
    StreamPtr in = Open(path, Mode::Read, error);
    ASSERT_TRUE(in) << error;
    ASSERT_EQ(in->Seek(-4, ZK_SEEK_END, nullptr), S_OK);
    const std::pair<std::int32_t, std::int32_t> outside[] = {{ZK_SEEK_SET, 11},  {ZK_SEEK_SET, -1},
                                                             {ZK_SEEK_CUR, 5},   {ZK_SEEK_END, 1},
                                                             {ZK_SEEK_END, -11}, {7, 0}};
    for (const auto& [origin, offset] : outside) {
        EXPECT_TRUE(ZK_FAILED(in->Seek(offset, origin, nullptr))) << origin << " " << offset;
        EXPECT_EQ(in->Tell(), 6);
    }
    char digit = 0;
    EXPECT_EQ(in->Read(&digit, 1, nullptr), S_OK);
    EXPECT_EQ(digit, '6');
    ASSERT_EQ(in->Seek(10, ZK_SEEK_SET, nullptr), S_OK);  // the end itself is inside
    EXPECT_EQ(in->Read(&digit, 1, nullptr), S_FALSE);
}

TEST(FileStream, OpenErrorsNameTheFileAndTheReason) {
    test::ScratchFolder folder;
    struct Case {
        std::string path;
        Mode mode;
        std::string reason;
    };
    const Case cases[] = {
        {folder.File("missing.tga"), Mode::Read, "No such file or directory"},
        {folder.Path().string(), Mode::Read, "not a regular file (a folder)"},
        {"/dev/null", Mode::Read, "not a regular file (a character device)"},
        {folder.File("no/such/folder/out.tga"), Mode::Write, "No such file or directory"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(Open(c.path, c.mode, error));
        EXPECT_EQ(error, "cannot open " + c.path + ": " + c.reason);
    }
}

// Two opens of one file tell one identity, another file another; a closed
// stream tells none.
TEST(FileStream, IdentityTellsWhichFileIsOpen) {
    test::ScratchFolder folder;
    for (const char* name : {"a.bin", "b.bin"}) std::ofstream(folder.File(name)) << name;
    std::string error;
    const StreamPtr first = Open(folder.File("a.bin"), Mode::Read, error);
    const StreamPtr again = Open(folder.File("a.bin"), Mode::Read, error);
    const StreamPtr other = Open(folder.File("b.bin"), Mode::Read, error);
    ASSERT_TRUE(first && again && other) << error;
    zk::FileIdentity a, b, c;
    ASSERT_TRUE(first->GetIdentity(a) && again->GetIdentity(b) && other->GetIdentity(c));
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    ASSERT_TRUE(first->Close());
    EXPECT_FALSE(first->GetIdentity(a));
}

// The plain form writes into a caller's buffer of any size, never past it.
TEST(FileStream, OpenErrorIsCutToTheCallersBufferAndEndedByNul) {
    test::ScratchFolder folder;
    const std::string path = folder.File("missing.tga");
    const std::string whole = "cannot open " + path + ": No such file or directory";
    for (const std::size_t size :
         {std::size_t{1}, std::size_t{12}, whole.size(), whole.size() + 1}) {
        std::vector<char> buffer(size + 8, '#');
        EXPECT_EQ(zk::FileStream::Open(path.c_str(), Mode::Read, buffer.data(), size), nullptr);
        const std::size_t kept = std::min(size - 1, whole.size());
        EXPECT_EQ(std::string(buffer.data()), whole.substr(0, kept)) << size;
        EXPECT_EQ(std::string(buffer.data() + size, 8), "########") << size;
    }
    EXPECT_EQ(zk::FileStream::Open(path.c_str(), Mode::Read, nullptr, 0), nullptr);
    EXPECT_EQ(zk::FileStream::Open(nullptr, Mode::Read, nullptr, 0), nullptr);
}

TEST(FileStream, EachModeRefusesTheOtherDirection) {
    test::ScratchFolder folder;
    std::string error;
    StreamPtr out = Open(folder.File("w.bin"), Mode::Write, error);
    ASSERT_TRUE(out) << error;
    char byte = 0;
    EXPECT_TRUE(ZK_FAILED(out->Read(&byte, 1, nullptr)));
    EXPECT_TRUE(out->Close());

    StreamPtr in = Open(folder.File("w.bin"), Mode::Read, error);
    ASSERT_TRUE(in) << error;
    EXPECT_TRUE(ZK_FAILED(in->Write(&byte, 1, nullptr)));
}

// The system's reason reaches the error sink once, whether Write or Close
// met it first.
TEST(FileStream, WriteErrorIsReportedByCloseWithTheSystemsReason) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    for (const std::size_t bytes : {std::size_t{100}, std::size_t{1} << 20}) {
        std::string error;
        StreamPtr out = Open("/dev/full", Mode::Write, error);
        ASSERT_TRUE(out) << error;
        test::RecordingErrorSink errors;
        const std::string data(bytes, 'x');
        // The small write may only fill the stdio buffer.
        out->Write(data.data(), static_cast<std::uint32_t>(bytes), nullptr);
        out->Write(data.data(), static_cast<std::uint32_t>(bytes), nullptr);
        EXPECT_FALSE(out->Close());
        EXPECT_EQ(errors.Messages(),
                  std::vector<std::string>{"write error: No space left on device"})
            << bytes;
    }
}

// Refused before any byte of the buffer is touched, so a small one stands in.
TEST(FileStream, WritePastTheLargest32BitPositionFailsAndCloseSaysSo) {
    test::ScratchFolder folder;
    std::string error;
    StreamPtr out = Open(folder.File("big.bin"), Mode::Write, error);
    ASSERT_TRUE(out) << error;
    const char small[4] = {};
    test::RecordingErrorSink errors;
    EXPECT_TRUE(ZK_FAILED(out->Write(small, 0x80000000u, nullptr)));
    EXPECT_EQ(out->GetSize(), 0);
    EXPECT_FALSE(out->Close());
    EXPECT_EQ(errors.Messages(),
              std::vector<std::string>{"write error: a stream holds at most 2147483647 bytes"});
}

// Sparse files: the length is set without writing the bytes.
TEST(FileStream, FileLargerThanAStreamCanHoldIsRefused) {
    test::ScratchFolder folder;
    const std::string largest = folder.File("largest.bin");
    const std::string tooLarge = folder.File("too-large.bin");
    std::ofstream(largest).close();
    std::ofstream(tooLarge).close();
    std::error_code sized;
    std::filesystem::resize_file(largest, INT32_MAX, sized);
    if (!sized) std::filesystem::resize_file(tooLarge, std::uintmax_t{INT32_MAX} + 1, sized);
    if (sized) {
        GTEST_SKIP() << "this file system cannot hold a 2 GiB sparse file";
    }
    std::string error;
    StreamPtr fits = Open(largest, Mode::Read, error);
    ASSERT_TRUE(fits) << error;
    EXPECT_EQ(fits->GetSize(), INT32_MAX);

    EXPECT_FALSE(Open(tooLarge, Mode::Read, error));
    EXPECT_EQ(error, tooLarge + " is larger than 2147483647 bytes, the most a stream can hold");
}

}  // namespace
