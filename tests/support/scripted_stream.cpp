// ScriptedStream: a memory stream whose Read, Write and Seek faults are scripted.
#include "scripted_stream.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace test {

ScriptedStream::ScriptedStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

// All three read faults share one map keyed by call number, so a later script for the same call
// replaces the earlier one.
void ScriptedStream::FailReadAt(int call) { readScripts_[call] = {ReadFault::FailNothing, 0}; }

void ScriptedStream::ShortReadAt(int call, std::uint32_t deliveredAtMost) {
    readScripts_[call] = {ReadFault::Short, deliveredAtMost};
}

void ScriptedStream::FailWithAllBytesAt(int call) {
    readScripts_[call] = {ReadFault::FailAllBytes, 0};
}

void ScriptedStream::FailWriteAt(int call, HRESULT code) { writeFailures_[call] = code; }

void ScriptedStream::FailSeekAt(int call) { seekFailures_[call] = true; }

HRESULT ScriptedStream::Read(void* buffer, std::uint32_t count, std::uint32_t* got) {
    // Counted before the script is looked up, so the first Read is call 1 and a failed Read still
    // shows in the count and the sizes.
    ++readCalls_;
    readSizes_.push_back(count);
    if (got != nullptr) *got = 0;

    const auto script = readScripts_.find(readCalls_);
    if (script != readScripts_.end() && script->second.fault == ReadFault::FailNothing) {
        return E_FAIL;
    }

    const std::uint32_t left =
        position_ < bytes_.size() ? static_cast<std::uint32_t>(bytes_.size()) - position_ : 0;
    std::uint32_t delivered = std::min(count, left);
    if (script != readScripts_.end() && script->second.fault == ReadFault::Short) {
        delivered = std::min(delivered, script->second.deliveredAtMost);
    }
    // With nothing to deliver, the pointers may be null, which memcpy does not allow even for zero
    // bytes.
    if (delivered != 0) std::memcpy(buffer, bytes_.data() + position_, delivered);
    position_ += delivered;
    bytesDelivered_ += delivered;
    if (got != nullptr) *got = delivered;

    // By now the bytes are copied and the position has moved; the script only picks the answer.
    // With 10 bytes left, a Read of 8 under ShortReadAt(n, 3) copies 3 and answers S_OK, while an
    // unscripted Read of 12 copies 10 and answers S_FALSE.
    if (script != readScripts_.end()) {
        if (script->second.fault == ReadFault::FailAllBytes) return E_FAIL;
        if (script->second.fault == ReadFault::Short) return S_OK;  // claims success
    }
    return delivered == count ? S_OK : S_FALSE;
}

HRESULT ScriptedStream::Write(const void* buffer, std::uint32_t count, std::uint32_t* written) {
    ++writeCalls_;
    writeSizes_.push_back(count);
    if (written != nullptr) *written = 0;
    // Returning before the resize keeps bytes_ and position_ unchanged on a scripted failure.
    if (const auto failure = writeFailures_.find(writeCalls_); failure != writeFailures_.end())
        return failure->second;
    // With 10 bytes and the position at 8, a Write of 5 ends at 13: two bytes are overwritten and
    // three added.
    const std::size_t end = static_cast<std::size_t>(position_) + count;
    if (end > bytes_.size()) bytes_.resize(end);
    if (count != 0) std::memcpy(bytes_.data() + position_, buffer, count);
    position_ = static_cast<std::uint32_t>(end);
    if (written != nullptr) *written = count;
    return writeResult_;
}

HRESULT ScriptedStream::Seek(std::int32_t offset, std::int32_t origin, std::uint32_t* position) {
    seeks_.push_back({offset, origin});
    const int call = static_cast<int>(seeks_.size());
    const auto size = static_cast<std::int64_t>(bytes_.size());
    // An unknown origin leaves base at -1, and `base >= 0` then rejects the call even if the
    // offset would bring target into range.
    std::int64_t base = -1;
    if (origin == ZK_SEEK_SET) base = 0;
    if (origin == ZK_SEEK_CUR) base = position_;
    if (origin == ZK_SEEK_END) base = size;
    // The sum is made in 64 bits, so no 32-bit offset can overflow it.
    const std::int64_t target = base + offset;
    const bool allowed =
        seekFailures_.count(call) == 0 && base >= 0 && target >= 0 && target <= size;
    if (allowed) position_ = static_cast<std::uint32_t>(target);
    // Filled in on failure too, with the position that did not move.
    if (position != nullptr) *position = position_;
    if (seekFailures_.count(call) != 0) return E_FAIL;
    return allowed ? S_OK : E_INVALIDARG;
}

std::int32_t ScriptedStream::Tell() {
    ++tellCalls_;
    return static_cast<std::int32_t>(position_);
}

std::int32_t ScriptedStream::GetSize() {
    ++getSizeCalls_;
    return static_cast<std::int32_t>(bytes_.size());
}

// Only the tally is kept here; the reference count itself is left to the base class.
std::uint32_t ScriptedStream::AddRef() {
    ++addRefs_;
    return zk_Stream::AddRef();
}

std::uint32_t ScriptedStream::Release() {
    ++releases_;
    return zk_Stream::Release();
}

}  // namespace test
