// A stream over a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "zk/stream.h"
#include "zkcore/message_buffer.h"

namespace zk {

// The largest buffer FileStream::SetBufferSize takes: 64 MiB. A buffer is
// taken whole before the first byte moves and held while the stream is open,
// and past a few MiB it saves no system call worth counting; a larger size is
// a mistake that would hold memory a host with many streams open (or a 32-bit
// process) cannot spare.
inline constexpr std::uint32_t kMostFileBufferBytes = std::uint32_t{64} << 20;
// Which file an open file is, whatever path led to it: the device and the
// file's number on it (st_dev and st_ino; on Windows the volume's serial
// number and the file index). Two open files are one file when these match.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
};
// Spelt out: hosts may build with C++17.
inline bool operator==(const FileIdentity& a, const FileIdentity& b) {
    return a.device == b.device && a.file == b.file;
}
inline bool operator!=(const FileIdentity& a, const FileIdentity& b) { return !(a == b); }

class ZK_CORE_API FileStream final : public zk_Stream {
public:
    enum class Mode { Read, Write };
    // Opens `path` for reading, or creates or truncates it for writing.
    // Null with the reason written to `error` ("cannot open ...: <reason>",
    // or "... is larger than 2147483647 bytes, the most a stream can hold"),
    // cut to fit its `errorSize` bytes and ended by NUL; `error` may be null.
    static FileStream* Open(const char* path, Mode mode, char* error, std::size_t errorSize);
    // The same for C++ callers.
    static FileStream* Open(const std::string& path, Mode mode, std::string& error) {
        MessageBuffer message(path);
        FileStream* stream = Open(path.c_str(), mode, message.Data(), message.Size());
        if (stream == nullptr) error = message.Take();
        return stream;
    }

    // A stream for writing into a file that is already open for writing:
    // `handle` is a file descriptor on POSIX systems, a HANDLE on Windows.
    // The stream takes it over and closes it with itself, so a host can fill
    // a file it made (a private temporary file, say) without opening it by
    // name again. Null with the reason in `error`, and the handle closed,
    // when no stream can be had.
    static FileStream* Adopt(std::intptr_t handle, char* error, std::size_t errorSize);
    static FileStream* Adopt(std::intptr_t handle, std::string& error) {
        MessageBuffer message("an open file");
        FileStream* stream = Adopt(handle, message.Data(), message.Size());
        if (stream == nullptr) error = message.Take();
        return stream;
    }

    HRESULT Read(void* buffer, std::uint32_t count, std::uint32_t* got) override;
    HRESULT Write(const void* buffer, std::uint32_t count, std::uint32_t* written) override;
    HRESULT Seek(std::int32_t offset, std::int32_t origin, std::uint32_t* position) override;
    std::int32_t Tell() override;
    std::int32_t GetSize() override;
    void Destroy() override;

    // Flushes and closes the file; false when the data did not reach it
    // whole. Later calls of the stream fail. The first write that fails
    // tells the error sink why ("write error: No space left on device").
    bool Close();

    // Reads and writes go through a buffer of `bytes` in place of the C
    // library's few KiB, so that a program moving whole images makes few
    // system calls. Only before the first Read, Write or Seek; false (and the
    // stream as it was) when it is too late, when `bytes` is 0, when it is
    // above kMostFileBufferBytes (the error sink is told so), or when no memory
    // can be had.
    bool SetBufferSize(std::uint32_t bytes);

    // The identity of the file opened, so that a caller can tell it is the
    // file it found earlier and not whatever its path leads to now. False
    // when the stream is closed or the system cannot say.
    bool GetIdentity(FileIdentity& identity) const;

private:
    // Marks the stream failed, telling the error sink `reason` the first time.
    void Fail(const char* reason);
    FileStream() = default;
    ~FileStream();
    std::FILE* file_ = nullptr;
    void* buffer_ = nullptr;  // from SetBufferSize, given back after the file is closed
    bool used_ = false;       // a Read, Write or Seek has been made
    std::int32_t size_ = 0;
    std::int32_t position_ = 0;
    Mode mode_ = Mode::Read;
    bool failed_ = false;
};

}  // namespace zk
