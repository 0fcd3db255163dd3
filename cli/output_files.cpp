#include "output_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::atomic<mode_t> fileCreationMask{022};

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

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

void HandleTerminatingSignal(int signalNumber) {
    const int savedErrno = errno;
    RemoveTemporaryFiles();
    errno = savedErrno;
    // SA_RESETHAND restored the default action; the signal is blocked while
    // this handler runs and ends the process as soon as it returns.
    raise(signalNumber);
}

}  // namespace

void CaptureFileCreationMask() {
    const mode_t mask = umask(022);
    umask(mask);
    fileCreationMask.store(mask);
}

std::unique_ptr<AtomicOutput> AtomicOutput::Begin(const std::string& target, Failure& failure) {
    const std::string folder = FolderOf(target);
    // Hidden, so a glob over the folder does not pick up a file being written.
    std::string pattern = folder + "/." + LastPathComponent(target) + ".zkimg-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int descriptor = mkostemp(name.data(), O_CLOEXEC);
    if (descriptor < 0) {
        failure = WriteFailure("cannot create a temporary file in " + folder + ": " +
                               std::strerror(errno));
        return nullptr;
    }
    std::string temporaryPath(name.data());
    const int slot = RegisterTemporaryFile(temporaryPath.c_str());
    if (slot < 0) {
        unlink(temporaryPath.c_str());
        close(descriptor);
        failure = WriteFailure("the path " + temporaryPath + " is too long");
        return nullptr;
    }
    // mkstemp makes the file private; give it the mode a new file would get.
    fchmod(descriptor, static_cast<mode_t>(0666 & ~fileCreationMask.load()));
    return std::make_unique<AtomicOutput>(Key{}, target, std::move(temporaryPath), descriptor,
                                          slot);
}

AtomicOutput::AtomicOutput(Key, std::string target, std::string temporaryPath, int descriptor,
                           int slot)
    : target_(std::move(target)),
      temporaryPath_(std::move(temporaryPath)),
      descriptor_(descriptor),
      slot_(slot) {}

AtomicOutput::~AtomicOutput() {
    if (!done_) Discard();
}

void AtomicOutput::Discard() {
    unlink(temporaryPath_.c_str());
    UnregisterTemporaryFile(slot_);
    if (descriptor_ >= 0) close(descriptor_);
    descriptor_ = -1;
    done_ = true;
}

namespace {

// rename(2) that keeps an existing target: false with errno EEXIST then.
bool RenameWithoutReplacing(const char* from, const char* to) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag: a hard link fails on an existing name too.
    if (link(from, to) != 0) return false;
    unlink(from);
    return true;
}

}  // namespace

bool AtomicOutput::Commit(Failure& failure, bool* existed) {
    if (done_) {
        failure = WriteFailure("the output " + target_ + " was already finished");
        return false;
    }
    // The writer wrote through its own handle on the same file; this one sees its data.
    if (fsync(descriptor_) != 0) {
        failure = WriteFailure("cannot sync " + temporaryPath_ + ": " + std::strerror(errno));
        Discard();
        return false;
    }
    const bool renamed = existed == nullptr
                             ? std::rename(temporaryPath_.c_str(), target_.c_str()) == 0
                             : RenameWithoutReplacing(temporaryPath_.c_str(), target_.c_str());
    if (!renamed) {
        if (existed != nullptr) *existed = errno == EEXIST;
        failure = WriteFailure("cannot rename " + temporaryPath_ + " to " + target_ + ": " +
                               std::strerror(errno));
        Discard();
        return false;
    }
    // Renamed first and unregistered after: an interrupt in between finds no
    // file at the temporary path and removes nothing.
    UnregisterTemporaryFile(slot_);
    close(descriptor_);
    descriptor_ = -1;
    done_ = true;
    // The rename reaches the disk with the folder. Some file systems cannot
    // sync a folder; the file itself is already safe then.
    const int folder = open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return true;
}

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
