#include "output/write_behind_stream.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "zkcore/stream_position.h"

namespace zkimg {
namespace {

// Large enough that each costs one system call among thousands of rows,
// small enough that a few stay in the processor's cache.
constexpr std::size_t kBlockBytes = std::size_t{4} << 20;
// The block being filled and two on their way.
constexpr std::size_t kMostBlocks = 3;

struct Block {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t used = 0;
    std::uint64_t offset = 0;  // in the file, of bytes[0]
};

Block NewBlock() {
    return {std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[kBlockBytes])};
}

}  // namespace

struct WriteBehindStream::State {
    explicit State(std::intptr_t file) : handle(file) {}

    // The caller's side. Invariant: filling.offset + filling.used == position.
    std::intptr_t handle;
    Block filling;
    std::int64_t position = 0;
    std::int64_t size = 0;
    bool closed = false;
    bool told = false;  // the error sink knows why the stream failed

    // Shared with the writing thread.
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Block> queued;  // handed over, oldest first: written in turn
    std::vector<Block> spare;  // written, to be filled again
    std::size_t blocks = 1;    // made so far, the filling one among them
    std::string failure;       // the system's first refusal
    bool stopping = false;
    std::thread writer;  // started with the first full block

    void Write() {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return stopping || !queued.empty(); });
            if (queued.empty()) return;
            Block block = std::move(queued.front());
            queued.pop_front();
            if (failure.empty()) {
                lock.unlock();
                std::string reason;
                const bool done =
                    sys::WriteAt(handle, block.bytes.get(), block.used, block.offset, reason);
                lock.lock();
                if (!done && failure.empty()) failure = reason;
            }
            block.used = 0;
            spare.push_back(std::move(block));
            changed.notify_all();
        }
    }

    // Hands the filling block to the writing thread and takes one to fill
    // next, waiting while the most are on their way. False when no memory
    // can be had for another.
    bool HandOver() {
        if (!writer.joinable() && !StartWriter()) {
            // No thread to be had: this one writes each block itself.
            WriteHere();
            filling.used = 0;
            filling.offset = static_cast<std::uint64_t>(position);
            return true;
        }
        std::unique_lock lock(mutex);
        queued.push_back(std::move(filling));
        changed.notify_all();
        changed.wait(lock, [this] { return !spare.empty() || blocks < kMostBlocks; });
        if (!spare.empty()) {
            filling = std::move(spare.back());
            spare.pop_back();
        } else {
            filling = NewBlock();
            if (!filling.bytes) {
                if (failure.empty()) failure = "out of memory";
                return false;
            }
            ++blocks;
        }
        filling.offset = static_cast<std::uint64_t>(position);
        return true;
    }

    bool StartWriter() {
        try {
            writer = std::thread([this] { Write(); });
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    }

    // Writes the filling block on this thread, when no other writes.
    void WriteHere() {
        std::string reason;
        if (failure.empty() && filling.used != 0 &&
            !sys::WriteAt(handle, filling.bytes.get(), filling.used, filling.offset, reason)) {
            failure = reason;
        }
    }

    bool Failed() {
        const std::scoped_lock lock(mutex);
        return !failure.empty();
    }

    // Tells the error sink why, the first time.
    void Tell() {
        if (told) return;
        told = true;
        zk_Error("write error: %s", failure.c_str());
    }

    bool Finish() {
        if (closed) return failure.empty();
        closed = true;
        if (writer.joinable()) {
            if (filling.bytes && filling.used != 0) {
                const std::scoped_lock lock(mutex);
                queued.push_back(std::move(filling));
            }
            {
                const std::scoped_lock lock(mutex);
                stopping = true;
            }
            changed.notify_all();
            writer.join();
        } else {
            WriteHere();  // a small file's one block, or the last
        }
        std::string reason;
        if (!sys::CloseWriterHandle(handle, reason) && failure.empty()) failure = reason;
        handle = -1;
        if (!failure.empty()) Tell();
        return failure.empty();
    }
};

Ref<WriteBehindStream> WriteBehind(std::intptr_t handle) {
    std::unique_ptr<WriteBehindStream::State> state(new (std::nothrow)
                                                        WriteBehindStream::State(handle));
    void* storage = state ? jxAlloc(sizeof(WriteBehindStream)) : nullptr;
    if (state) state->filling = NewBlock();
    if (storage == nullptr || !state->filling.bytes) {
        jxFree(storage);
        std::string ignored;
        sys::CloseWriterHandle(handle, ignored);
        return nullptr;
    }
    return Ref<WriteBehindStream>(::new (storage) WriteBehindStream(state.release()));
}

WriteBehindStream::~WriteBehindStream() { delete state_; }

HRESULT WriteBehindStream::Read(void*, std::uint32_t, std::uint32_t* got) {
    if (got != nullptr) *got = 0;
    return E_FAIL;
}

HRESULT WriteBehindStream::Write(const void* buffer, std::uint32_t count, std::uint32_t* written) {
    if (written != nullptr) *written = 0;
    State& state = *state_;
    if (state.closed) return E_FAIL;
    if (buffer == nullptr && count != 0) return E_POINTER;
    if (count == 0) return S_OK;
    if (state.position + count > zk::kMostStreamBytes) {
        {
            const std::scoped_lock lock(state.mutex);
            if (state.failure.empty()) state.failure = "a stream holds at most 2147483647 bytes";
        }
        state.Tell();
        return E_FAIL;
    }
    if (state.Failed()) {
        state.Tell();
        return E_FAIL;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    std::uint32_t left = count;
    while (left != 0) {
        const auto piece = static_cast<std::uint32_t>(
            std::min<std::size_t>(left, kBlockBytes - state.filling.used));
        std::memcpy(state.filling.bytes.get() + state.filling.used, bytes, piece);
        state.filling.used += piece;
        state.position += piece;
        bytes += piece;
        left -= piece;
        if (state.filling.used == kBlockBytes && !state.HandOver()) {
            state.size = std::max(state.size, state.position);
            if (written != nullptr) *written = count - left;
            state.Tell();
            return E_FAIL;
        }
    }
    state.size = std::max(state.size, state.position);
    if (written != nullptr) *written = count;
    return S_OK;
}

HRESULT WriteBehindStream::Seek(std::int32_t offset, std::int32_t origin, std::uint32_t* position) {
    State& state = *state_;
    if (position != nullptr) *position = static_cast<std::uint32_t>(state.position);
    if (state.closed) return E_FAIL;
    const std::int64_t target = zk::SeekTarget(offset, origin, state.position, state.size);
    if (target < 0) return E_INVALIDARG;
    if (target != state.position) {
        // The bytes so far go first; the next ones are written at the target.
        state.position = target;
        if (state.filling.used != 0) {
            if (!state.HandOver()) {
                state.Tell();
                return E_FAIL;
            }
        } else {
            state.filling.offset = static_cast<std::uint64_t>(target);
        }
    }
    if (position != nullptr) *position = static_cast<std::uint32_t>(state.position);
    return S_OK;
}

std::int32_t WriteBehindStream::Tell() { return static_cast<std::int32_t>(state_->position); }

std::int32_t WriteBehindStream::GetSize() { return static_cast<std::int32_t>(state_->size); }

bool WriteBehindStream::Close() { return state_->Finish(); }

void WriteBehindStream::Destroy() {
    Close();
    this->~WriteBehindStream();
    jxFree(this);
}

}  // namespace zkimg
