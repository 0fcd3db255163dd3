// ScriptedStream: a zk_Stream over bytes in memory whose faults are scripted.
//
//   std::vector<std::uint8_t> file = TgaBuilder()...Build();
//   test::ScriptedStream stream(file);
//   stream.FailReadAt(3);            // the 3rd Read call fails, delivers nothing
//   filter->Load(&stream, &image, 0);
//   EXPECT_EQ(stream.ReadCalls(), 3);
//
// Behaviour without a script: like a memory stream. Read delivers what there
// is from the position on, S_OK when all arrived, S_FALSE when the stream
// ended first; Write overwrites and grows at the position; Seek outside
// 0..size fails with E_INVALIDARG and leaves the position alone.
//
// Scripts (call numbers count from 1, over the stream's whole life):
//   FailReadAt(n)            the n-th Read returns E_FAIL and delivers 0 bytes
//   ShortReadAt(n, count)    the n-th Read delivers at most `count` bytes and
//                            still answers S_OK (a stream that lies)
//   FailWithAllBytesAt(n)    the n-th Read delivers every byte but answers E_FAIL
//   FailWriteAt(n[, code])   the n-th Write returns code (E_FAIL) and writes nothing
//   FailSeekAt(n)            the n-th Seek returns E_FAIL and does not move
// Several scripts may be set at once, one per call number.
//
// Records: each Read's requested size, each Seek's (offset, origin), each
// Write's size, and the number of calls of every operation. AddRef and
// Release are counted too, so tests can check that references balance.
//
// The stream lives on the test's stack: Destroy, reached when the last
// reference goes, only records that it happened and frees nothing.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "zk/stream.h"

namespace test {

struct SeekCall {
    std::int32_t offset;
    std::int32_t origin;
    bool operator==(const SeekCall&) const = default;
};

class ScriptedStream final : public zk_Stream {
public:
    ScriptedStream() = default;
    explicit ScriptedStream(std::vector<std::uint8_t> bytes);
    ~ScriptedStream() = default;

    // Scripts.
    void FailReadAt(int call);
    void ShortReadAt(int call, std::uint32_t deliveredAtMost);
    void FailWithAllBytesAt(int call);
    void FailWriteAt(int call, HRESULT code = E_FAIL);
    void FailSeekAt(int call);
    // The result Write gives when it succeeds (S_OK by default), for writers
    // that pass a Write's result on.
    void SetWriteResult(HRESULT result) { writeResult_ = result; }

    // The bytes as they stand now (written bytes included).
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
    std::uint32_t Position() const { return position_; }

    // Call counts and logs.
    int ReadCalls() const { return readCalls_; }
    int WriteCalls() const { return writeCalls_; }
    int SeekCalls() const { return static_cast<int>(seeks_.size()); }
    int TellCalls() const { return tellCalls_; }
    int GetSizeCalls() const { return getSizeCalls_; }
    const std::vector<std::uint32_t>& ReadSizes() const { return readSizes_; }
    const std::vector<std::uint32_t>& WriteSizes() const { return writeSizes_; }
    const std::vector<SeekCall>& Seeks() const { return seeks_; }
    // Bytes delivered by all Reads together.
    std::uint64_t BytesDelivered() const { return bytesDelivered_; }

    // References taken with AddRef and not yet given back with Release.
    int OutstandingReferences() const { return addRefs_ - releases_; }
    bool Destroyed() const { return destroyed_; }

    HRESULT Read(void* buffer, std::uint32_t count, std::uint32_t* got) override;
    HRESULT Write(const void* buffer, std::uint32_t count, std::uint32_t* written) override;
    HRESULT Seek(std::int32_t offset, std::int32_t origin, std::uint32_t* position) override;
    std::int32_t Tell() override;
    std::int32_t GetSize() override;
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;
    void Destroy() override { destroyed_ = true; }

private:
    enum class ReadFault { FailNothing, Short, FailAllBytes };
    struct ReadScript {
        ReadFault fault;
        std::uint32_t deliveredAtMost;
    };

    std::vector<std::uint8_t> bytes_;
    std::uint32_t position_ = 0;
    std::map<int, ReadScript> readScripts_;
    std::map<int, HRESULT> writeFailures_;
    std::map<int, bool> seekFailures_;
    HRESULT writeResult_ = S_OK;

    int readCalls_ = 0;
    int writeCalls_ = 0;
    int tellCalls_ = 0;
    int getSizeCalls_ = 0;
    int addRefs_ = 0;
    int releases_ = 0;
    bool destroyed_ = false;
    std::uint64_t bytesDelivered_ = 0;
    std::vector<std::uint32_t> readSizes_;
    std::vector<std::uint32_t> writeSizes_;
    std::vector<SeekCall> seeks_;
};

}  // namespace test
