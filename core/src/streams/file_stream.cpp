// zk::FileStream: a stream over a file through stdio. Files beyond the
// 32-bit positions of a stream are refused; write errors are kept for Close.
#include "zkcore/file_stream.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <new>

#include "errors/message.h"
#include "streams/system_file.h"
#include "zk/api.h"
#include "zkcore/stream_position.h"

namespace zk {
namespace {}  // namespace

// Takes ownership of nothing until the file is open; from then on every path either hands the FILE
// to the new stream or closes it. The caller gets null with the reason in `error`, or a stream
// positioned at 0.
FileStream* FileStream::Open(const char* path, Mode mode, char* error, std::size_t errorSize) {
    if (path == nullptr) path = "";
    std::int64_t fileSize = 0;
    std::FILE* file = mode == Mode::Read ? detail::OpenRegularFile(path, fileSize, error, errorSize)
                                         : detail::CreateFileForWriting(path);
    if (file == nullptr) {
        // Only the write opener leaves its reason in errno; the read opener was given the error
        // buffer itself.
        if (mode == Mode::Write) {
            detail::WriteMessage(error, errorSize, "cannot open %s: %s", path,
                                 std::strerror(errno));
        }
        return nullptr;
    }
    // Every refusal after the file opened closes it again.
    const auto cannotOpen = [&](const char* reason) -> FileStream* {
        detail::WriteMessage(error, errorSize, "cannot open %s: %s", path, reason);
        std::fclose(file);
        return nullptr;
    };
    std::int64_t size = 0;
    if (mode == Mode::Read) {
        // Checked in 64 bits before the size is narrowed to the stream's 32-bit field below.
        if (fileSize > kMostStreamBytes) {
            detail::WriteMessage(error, errorSize,
                                 "%s is larger than 2147483647 bytes, the most a stream can hold",
                                 path);
            std::fclose(file);
            return nullptr;
        }
        size = fileSize;
    }
    void* storage = jxAlloc(sizeof(FileStream));
    if (storage == nullptr) return cannotOpen("out of memory");
    // Built in place in jxAlloc storage, so it must end through Destroy, which pairs the
    // destructor with jxFree; plain delete would not match.
    auto* stream = ::new (storage) FileStream();
    stream->file_ = file;
    stream->size_ = static_cast<std::int32_t>(size);
    stream->mode_ = mode;
    return stream;
}

FileStream* FileStream::Adopt(std::intptr_t handle, char* error, std::size_t errorSize) {
    std::FILE* file = detail::FileForWritingOver(handle);
    if (file == nullptr) {
        detail::WriteMessage(error, errorSize, "cannot write to an open file: %s",
                             std::strerror(errno));
        return nullptr;
    }
    void* storage = jxAlloc(sizeof(FileStream));
    if (storage == nullptr) {
        std::fclose(file);
        detail::WriteMessage(error, errorSize, "cannot write to an open file: out of memory");
        return nullptr;
    }
    auto* stream = ::new (storage) FileStream();
    stream->file_ = file;
    stream->mode_ = Mode::Write;
    return stream;
}

FileStream::~FileStream() {
    // The file is closed before its buffer is freed, because stdio may still flush out of that
    // buffer during fclose.
    if (file_ != nullptr) std::fclose(file_);
    jxFree(buffer_);
}

// Works once, and only before the first Read, Write or Seek, since setvbuf must precede any other
// operation on the file. The block stays owned by the stream until its destructor, even after
// Close.
bool FileStream::SetBufferSize(std::uint32_t bytes) {
    if (file_ == nullptr || used_ || buffer_ != nullptr || bytes == 0) return false;
    if (bytes > kMostFileBufferBytes) {
        zk_Error("a file buffer of %lu bytes is refused: at most %lu bytes (64 MiB)",
                 static_cast<unsigned long>(bytes),
                 static_cast<unsigned long>(kMostFileBufferBytes));
        return false;
    }
    void* buffer = jxAlloc(bytes);
    if (buffer == nullptr) return false;
    if (std::setvbuf(file_, static_cast<char*>(buffer), _IOFBF, bytes) != 0) {
        jxFree(buffer);
        return false;
    }
    buffer_ = buffer;
    return true;
}

bool FileStream::GetIdentity(FileIdentity& identity) const {
    return file_ != nullptr && detail::IdentityOf(file_, identity.device, identity.file);
}

void FileStream::Destroy() {
    // Closing first lets a failed flush be reported through Fail; the destructor then finds no
    // file left to close.
    Close();
    this->~FileStream();
    jxFree(this);
}

bool FileStream::Close() {
    // A repeated Close gives the same verdict as the first.
    if (file_ == nullptr) return !failed_;
    // Buffered bytes meet a full disk here as often as in Write.
    if (std::fflush(file_) != 0) Fail(std::strerror(errno));
    if (std::fclose(file_) != 0) Fail(std::strerror(errno));
    // Cleared even when fclose failed, as the FILE may not be used again either way.
    file_ = nullptr;
    return !failed_;
}

void FileStream::Fail(const char* reason) {
    // The first failure is the one that tells why; the later ones follow from it.
    if (!failed_) zk_Error("write error: %s", reason);
    failed_ = true;
}

// Returns S_OK for a full read and S_FALSE for a short one at the end. With size 100 and position
// 90, asking for 20 reads 10, sets `got` to 10 and answers S_FALSE.
HRESULT FileStream::Read(void* buffer, std::uint32_t count, std::uint32_t* got) {
    if (got != nullptr) *got = 0;
    if (file_ == nullptr || mode_ != Mode::Read) return E_FAIL;
    used_ = true;
    if (buffer == nullptr && count != 0) return E_POINTER;
    if (count == 0) return S_OK;
    // Reads stop at the length the file had when opened, so a file that grows
    // meanwhile cannot carry the position past what GetSize reports.
    const auto left = static_cast<std::uint32_t>(position_ < size_ ? size_ - position_ : 0);
    const std::size_t delivered =
        left != 0 ? std::fread(buffer, 1, count < left ? count : left, file_) : 0;
    position_ += static_cast<std::int32_t>(delivered);
    if (got != nullptr) *got = static_cast<std::uint32_t>(delivered);
    if (delivered == count) return S_OK;
    if (std::ferror(file_) != 0) {
        // The flag is cleared so that it does not make a later short read look like an error;
        // `got` and the position already count the bytes that did arrive.
        std::clearerr(file_);
        return E_FAIL;
    }
    return S_FALSE;
}

HRESULT FileStream::Write(const void* buffer, std::uint32_t count, std::uint32_t* written) {
    if (written != nullptr) *written = 0;
    if (file_ == nullptr || mode_ != Mode::Write) return E_FAIL;
    used_ = true;
    if (buffer == nullptr && count != 0) return E_POINTER;
    if (count == 0) return S_OK;
    // Added in 64 bits, since 2147483647 + 1 would not fit the position. The request is refused
    // whole, and Close will then report failure.
    if (std::int64_t{position_} + count > kMostStreamBytes) {
        Fail("a stream holds at most 2147483647 bytes");
        return E_FAIL;
    }
    const std::size_t done = std::fwrite(buffer, 1, count, file_);
    position_ += static_cast<std::int32_t>(done);
    // Overwriting inside the file leaves the size alone: at size 100, writing 20 bytes from
    // position 10 ends at 30 and the size stays 100.
    if (position_ > size_) size_ = position_;
    if (written != nullptr) *written = static_cast<std::uint32_t>(done);
    if (done != count) {
        Fail(std::strerror(errno));
        return E_FAIL;
    }
    return S_OK;
}

HRESULT FileStream::Seek(std::int32_t offset, std::int32_t origin, std::uint32_t* position) {
    // Filled in first, so a failed seek still reports the unchanged position.
    if (position != nullptr) *position = static_cast<std::uint32_t>(position_);
    if (file_ == nullptr) return E_FAIL;
    used_ = true;
    const std::int64_t target = SeekTarget(offset, origin, position_, size_);
    if (target < 0) return E_INVALIDARG;
    if (std::fseek(file_, static_cast<long>(target), SEEK_SET) != 0) return E_FAIL;
    position_ = static_cast<std::int32_t>(target);
    if (position != nullptr) *position = static_cast<std::uint32_t>(position_);
    return S_OK;
}

// Answered from the tracked field without asking stdio, so it still works after Close.
std::int32_t FileStream::Tell() { return position_; }

std::int32_t FileStream::GetSize() { return size_; }

}  // namespace zk
