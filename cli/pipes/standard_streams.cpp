/*
 * Moves whole image files between memory and the process's standard streams. ReadStandardInput
 * loops over Room, a system read into that room, and Grow, until the input ends or passes the
 * limit; CopyOut later gathers any range back out of the chunks. Room hands out memory without
 * counting it, so bytes exist for readers only after Grow. WriteStandardOutput goes the other way,
 * from one contiguous array.
 */
#include "pipes/standard_streams.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "platform/standard_io.h"

namespace zkimg {
namespace {

// Headers, colour maps, footers and compression overhead on top of the pixels.
constexpr std::uint64_t kStructureAllowance = std::uint64_t{1} << 20;
// Counts and positions of a stream are 32-bit signed.
constexpr std::uint64_t kLargestStream = 0x7FFFFFFF;
}  // namespace

bool IsStandardStream(const std::string& path) { return path == "-"; }

std::size_t ChunkedBytes::CopyOut(std::uint64_t offset, void* out, std::size_t count) const {
    // Also keeps size_ - offset below from wrapping round when the offset lies past the end.
    if (offset >= size_) return 0;
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - offset));
    auto* to = static_cast<std::uint8_t*>(out);
    for (std::size_t copied = 0; copied < count;) {
        const auto chunk = static_cast<std::size_t>(offset / kChunkBytes);
        const auto within = static_cast<std::size_t>(offset % kChunkBytes);
        // Each pass stops at a chunk's end. With chunks of 1048576 bytes, 10 bytes from offset
        // 1048570 come as 6 from chunk 0, then 4 from the start of chunk 1.
        const std::size_t length = std::min(count - copied, kChunkBytes - within);
        std::memcpy(to + copied, chunks_[chunk].get() + within, length);
        copied += length;
        offset += length;
    }
    return count;
}

std::uint8_t* ChunkedBytes::Room(std::size_t& length) {
    const auto used = static_cast<std::size_t>(size_ % kChunkBytes);
    // A size that is a multiple of the chunk size means no chunk has room left, unless an earlier
    // Room added one that no Grow has used yet. The count of chunks tells the two apart, so asking
    // again adds no second empty chunk.
    if (used == 0 && size_ / kChunkBytes == chunks_.size()) {
        // Not zeroed: every byte is read into before it is counted.
        std::unique_ptr<std::uint8_t[]> chunk(new (std::nothrow) std::uint8_t[kChunkBytes]);
        if (!chunk) return nullptr;
        try {
            chunks_.push_back(std::move(chunk));
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    length = kChunkBytes - used;
    return chunks_.back().get() + used;
}

void ChunkedBytes::Clear() {
    chunks_.clear();
    size_ = 0;
}

std::uint64_t StandardInputLimit(std::uint64_t imageByteLimit) {
    // Tested first so that the sum below cannot overflow for a huge limit. A limit of 100 MiB
    // gives 101 MiB.
    if (imageByteLimit >= kLargestStream) return kLargestStream;
    return std::min(kLargestStream, imageByteLimit + kStructureAllowance);
}

bool ReadStandardInput(std::uint64_t limit, ChunkedBytes& bytes, Failure& failure) {
    if (sys::StandardInputIsTerminal()) {
        failure = {"cannot load",
                   ZK_E_FILEREAD,
                   {"standard input is a terminal; pipe or redirect a file into it"}};
        return false;
    }
    bytes.Clear();
    for (;;) {
        std::size_t length = 0;
        std::uint8_t* room = bytes.Room(length);
        if (room == nullptr) {
            failure = {
                "cannot load",
                E_OUTOFMEMORY,
                {"no memory for standard input after " + std::to_string(bytes.Size()) + " bytes"}};
            return false;
        }
        // One byte past the limit tells a file of exactly the limit from a longer one.
        const std::uint64_t left = limit + 1 - bytes.Size();
        // The request is never for 0 bytes, since a size above the limit has already returned; so
        // a result of 0 means the end of the input. With a limit of 10 and 10 bytes held, it asks
        // for 1 more.
        const long long got = sys::ReadStandardInput(
            room, static_cast<std::size_t>(std::min<std::uint64_t>(length, left)));
        if (got < 0) {
            if (errno == EINTR) continue;
            failure = {"cannot load",
                       ZK_E_FILEREAD,
                       {std::string("cannot read standard input: ") + std::strerror(errno)}};
            return false;
        }
        if (got == 0) break;
        bytes.Grow(static_cast<std::size_t>(got));
        if (bytes.Size() > limit) {
            // Raising the option helps only while the limit is below what a stream can hold.
            const char* why = limit < kLargestStream ? "raise --max-image-bytes for more"
                                                     : "the most a stream holds";
            failure = {"cannot load",
                       ZK_E_FILEREAD,
                       {"standard input holds more than " + std::to_string(limit) +
                        " bytes, the most read from it (" + why + ")"}};
            return false;
        }
    }
    if (bytes.Empty()) {
        failure = {"cannot load", ZK_E_FILEREAD, {"standard input is empty"}};
        return false;
    }
    return true;
}

bool WriteStandardOutput(const std::vector<std::uint8_t>& bytes, Failure& failure) {
    std::size_t written = 0;
    // A pipe may take only part of what it is offered. If 60 of 100 bytes go, the next pass offers
    // the 40 from byte 60 on.
    while (written < bytes.size()) {
        const long long put =
            sys::WriteStandardOutput(bytes.data() + written, bytes.size() - written);
        if (put < 0) {
            if (errno == EINTR) continue;
            failure = {"cannot write",
                       E_FAIL,
                       {std::string("cannot write standard output: ") + std::strerror(errno)}};
            return false;
        }
        written += static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace zkimg
