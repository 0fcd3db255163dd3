#include "output_files.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "arguments.h"
#include "text.h"

namespace zkimg {
namespace {

Failure WriteFailure(const std::string& message) {
    return Failure{"cannot write", E_FAIL, {message}};
}

// A slot is free, being filled by its owner, live, or taken by the handler.
// Only the owner writes the path (while filling), only the one that wins
// live -> removing reads it, so no thread reads a path being rewritten.
enum SlotState : int { kFree = 0, kFilling = 1, kLive = 2, kRemoving = 3 };

constexpr std::size_t kSlotCount = 2 * kMaxJobs + 8;
constexpr std::size_t kPathRoom = 4096;

struct Slot {
    std::atomic<int> state{kFree};
    char path[kPathRoom];
};
static_assert(std::atomic<int>::is_always_lock_free);

Slot slots[kSlotCount];

}  // namespace

void CaptureFileCreationMask() { sys::CaptureFileCreationMask(); }

std::unique_ptr<AtomicOutput> AtomicOutput::Begin(const std::string& target, Failure& failure) {
    const std::string folder = sys::FolderOf(target);
    // Hidden, so a glob over the folder does not pick up a file being written.
    const std::string prefix =
        (sys::IsPathSeparator(folder.back()) || folder.back() == ':' ? folder : folder + "/") +
        "." + LastPathComponent(target) + ".zkimg-";
    sys::TemporaryFile file;
    std::string reason;
    if (!sys::CreateTemporaryFile(prefix, file, reason)) {
        failure = WriteFailure("cannot create a temporary file in " + folder + ": " + reason);
        return nullptr;
    }
    const int slot = RegisterTemporaryFile(file.path.c_str());
    if (slot < 0) {
        sys::CloseFile(file);
        sys::RemoveFile(file.path.c_str());
        failure = WriteFailure("the path " + file.path + " is too long");
        return nullptr;
    }
    return std::make_unique<AtomicOutput>(Key{}, target, std::move(file), slot);
}

AtomicOutput::AtomicOutput(Key, std::string target, sys::TemporaryFile file, int slot)
    : target_(std::move(target)), temporaryPath_(file.path), file_(std::move(file)), slot_(slot) {}

AtomicOutput::~AtomicOutput() {
    if (!done_) Discard();
}

void AtomicOutput::Discard() {
    // Closed first: Windows removes no file that is still open without sharing.
    sys::CloseFile(file_);
    sys::RemoveFile(temporaryPath_.c_str());
    UnregisterTemporaryFile(slot_);
    done_ = true;
}

bool AtomicOutput::Commit(Failure& failure, bool* existed) {
    if (done_) {
        failure = WriteFailure("the output " + target_ + " was already finished");
        return false;
    }
    std::string reason;
    // The writer wrote through its own handle on the same file; this one sees its data.
    if (!sys::SyncFile(file_, reason)) {
        failure = WriteFailure("cannot sync " + temporaryPath_ + ": " + reason);
        Discard();
        return false;
    }
    // Closed before the rename: Windows renames no file that is open.
    sys::CloseFile(file_);
    bool targetExists = false;
    const bool renamed = existed == nullptr ? sys::RenameOver(temporaryPath_, target_, reason)
                                            : sys::RenameWithoutReplacing(temporaryPath_, target_,
                                                                          targetExists, reason);
    if (!renamed) {
        if (existed != nullptr) *existed = targetExists;
        failure =
            WriteFailure("cannot rename " + temporaryPath_ + " to " + target_ + ": " + reason);
        Discard();
        return false;
    }
    // Renamed first and unregistered after: an interrupt in between finds no
    // file at the temporary path and removes nothing.
    UnregisterTemporaryFile(slot_);
    done_ = true;
    // The rename reaches the disk with the folder.
    sys::SyncFolder(sys::FolderOf(target_));
    return true;
}

void InstallCleanupHandlers() { sys::OnInterrupt(RemoveTemporaryFiles); }

int RegisterTemporaryFile(const char* path) {
    const std::size_t length = std::strlen(path);
    if (length >= kPathRoom) return -1;
    for (std::size_t i = 0; i < kSlotCount; ++i) {
        int expected = kFree;
        if (!slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
        std::memcpy(slots[i].path, path, length + 1);
        slots[i].state.store(kLive, std::memory_order_release);
        return static_cast<int>(i);
    }
    return -1;
}

void UnregisterTemporaryFile(int slot) {
    if (slot < 0 || static_cast<std::size_t>(slot) >= kSlotCount) return;
    int expected = kLive;
    // When the handler holds the slot the process is ending; leave it be.
    slots[slot].state.compare_exchange_strong(expected, kFree);
}

void RemoveTemporaryFiles() {
    for (Slot& slot : slots) {
        int expected = kLive;
        if (!slot.state.compare_exchange_strong(expected, kRemoving, std::memory_order_acquire))
            continue;
        sys::RemoveFile(slot.path);
    }
}

}  // namespace zkimg
