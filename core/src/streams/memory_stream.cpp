// zk::MemoryStream: a stream in memory, growable and owned, or read-only over
// a caller's buffer. Sizes stay within the 32-bit positions of a stream.
#include "zkcore/memory_stream.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "zkcore/stream_position.h"

namespace zk {
namespace {

constexpr auto kMostBytes = static_cast<std::uint64_t>(kMostStreamBytes);

void ReportTooLarge(std::uint64_t size) {
    zk_Error("a memory stream of %llu bytes is refused: a stream holds at most 2147483647 bytes",
             static_cast<unsigned long long>(size));
}

}  // namespace

MemoryStream* MemoryStream::New() {
    void* storage = jxAlloc(sizeof(MemoryStream));
    if (storage == nullptr) return nullptr;
    return ::new (storage) MemoryStream();
}

namespace {

// An empty stream to hold the `size` bytes at `data`; null when a stream
// cannot hold that many (and said so), when there are bytes but no `data`,
// or when there is no memory.
MemoryStream* NewFor(const void* data, std::uint64_t size) {
    if (size > kMostBytes) {
        ReportTooLarge(size);
        return nullptr;
    }
    if (data == nullptr && size != 0) return nullptr;
    return MemoryStream::New();
}

}  // namespace

MemoryStream* MemoryStream::CreateOver(const void* data, std::uint32_t size) {
    MemoryStream* stream = NewFor(data, size);
    if (stream == nullptr) return nullptr;
    stream->borrowed_ = static_cast<const std::uint8_t*>(data);
    stream->borrowedSize_ = size;
    stream->readOnly_ = true;
    return stream;
}

MemoryStream* MemoryStream::CreateFrom(const void* data, std::size_t size) {
    MemoryStream* stream = NewFor(data, size);
    if (stream == nullptr) return nullptr;
    const auto count = static_cast<std::uint32_t>(size);
    if (!stream->Reserve(count)) {
        stream->Destroy();
        return nullptr;
    }
    if (count != 0) std::memcpy(stream->owned_, data, count);
    stream->ownedSize_ = count;
    return stream;
}

void MemoryStream::Destroy() {
    this->~MemoryStream();
    jxFree(this);
}

// The content is the stream's storage, not an object of the host: it is taken
// from the C library and does not count among jxAlloc's blocks.
MemoryStream::~MemoryStream() { std::free(owned_); }

bool MemoryStream::Reserve(std::uint32_t size) {
    if (size <= ownedCapacity_) return true;
    // At least doubling keeps a stream written a few bytes at a time linear.
    std::uint64_t capacity = std::uint64_t{ownedCapacity_} * 2;
    if (capacity < size) capacity = size;
    if (capacity > kMostBytes) capacity = kMostBytes;
    void* grown = std::realloc(owned_, static_cast<std::size_t>(capacity));
    if (grown == nullptr) return false;
    owned_ = static_cast<std::uint8_t*>(grown);
    ownedCapacity_ = static_cast<std::uint32_t>(capacity);
    return true;
}

HRESULT MemoryStream::Read(void* buffer, std::uint32_t count, std::uint32_t* got) {
    if (got != nullptr) *got = 0;
    if (buffer == nullptr && count != 0) return E_POINTER;
    const auto size = static_cast<std::uint32_t>(GetSize());
    const std::uint32_t available = size - position_;
    const std::uint32_t delivered = count < available ? count : available;
    if (delivered != 0) std::memcpy(buffer, Data() + position_, delivered);
    position_ += delivered;
    if (got != nullptr) *got = delivered;
    return delivered == count ? S_OK : S_FALSE;
}

HRESULT MemoryStream::Write(const void* buffer, std::uint32_t count, std::uint32_t* written) {
    if (written != nullptr) *written = 0;
    if (readOnly_) return E_FAIL;
    if (buffer == nullptr && count != 0) return E_POINTER;
    if (count == 0) return S_OK;
    const std::uint64_t end = std::uint64_t{position_} + count;
    if (end > kMostBytes) return E_OUTOFMEMORY;  // never wrap a 32-bit position
    if (!Reserve(static_cast<std::uint32_t>(end))) return E_OUTOFMEMORY;
    std::memcpy(owned_ + position_, buffer, count);
    position_ = static_cast<std::uint32_t>(end);
    if (position_ > ownedSize_) ownedSize_ = position_;
    if (written != nullptr) *written = count;
    return S_OK;
}

HRESULT MemoryStream::Seek(std::int32_t offset, std::int32_t origin, std::uint32_t* position) {
    const std::int64_t target = SeekTarget(offset, origin, position_, GetSize());
    const bool allowed = target >= 0;
    if (allowed) position_ = static_cast<std::uint32_t>(target);
    if (position != nullptr) *position = position_;
    return allowed ? S_OK : E_INVALIDARG;
}

std::int32_t MemoryStream::Tell() { return static_cast<std::int32_t>(position_); }

std::int32_t MemoryStream::GetSize() { return static_cast<std::int32_t>(Size()); }

const std::uint8_t* MemoryStream::Data() const { return readOnly_ ? borrowed_ : owned_; }

std::uint32_t MemoryStream::Size() const { return readOnly_ ? borrowedSize_ : ownedSize_; }

}  // namespace zk
