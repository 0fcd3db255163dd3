#include "temporary_files.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "arguments.h"

namespace zkimg {
namespace {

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

void HandleTerminatingSignal(int signalNumber) {
    const int savedErrno = errno;
    RemoveTemporaryFiles();
    errno = savedErrno;
    // SA_RESETHAND restored the default action; the signal is blocked while
    // this handler runs and ends the process as soon as it returns.
    raise(signalNumber);
}

}  // namespace

void InstallCleanupHandlers() {
    struct sigaction action {};
    action.sa_handler = HandleTerminatingSignal;
    action.sa_flags = static_cast<int>(SA_RESETHAND);
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&action.sa_mask, signalNumber);
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous {};
        sigaction(signalNumber, nullptr, &previous);
        // A signal ignored by whoever started us (nohup) stays ignored.
        if (previous.sa_handler == SIG_IGN) continue;
        sigaction(signalNumber, &action, nullptr);
    }
}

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
        unlink(slot.path);
    }
}

}  // namespace zkimg
