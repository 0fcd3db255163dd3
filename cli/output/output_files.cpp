#include "output/output_files.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "basics/run_settings.h"
#include "output/early_writeback.h"
#include "output/temporary_files.h"
#include "platform/process.h"
#include "platform/signals.h"

namespace zkimg {
namespace {

Failure WriteFailure(const std::string& message) {
    return Failure{"cannot write", E_FAIL, {message}};
}

// A slot is free, being filled by its owner, live, or taken by the run's end.
// Only the owner writes the name (while filling), only the one that wins
// live -> removing reads it, so no thread reads a name being rewritten.
enum SlotState : int { kFree = 0, kFilling = 1, kLive = 2, kRemoving = 3 };

// Folders whose renames are not yet known to be on disk, each open once,
// synced by SyncOutputFolders; when this many are open, they are synced at
// once, so a run holds no more handles than this.
constexpr std::size_t kMostPendingFolders = 64;
std::mutex pendingFoldersLock;
std::vector<std::pair<std::string, sys::TemporaryFile>> pendingFolders;

void SyncFolders(std::vector<std::pair<std::string, sys::TemporaryFile>>& folders) {
    for (auto& [path, folder] : folders) {
        sys::SyncFolder(folder);
        sys::CloseFolder(folder);
    }
    folders.clear();
}

// Takes the file's folder handle: kept to be synced later, unless the same
// folder is kept already.
void SyncFolderLater(sys::TemporaryFile& file) {
    if (file.folder < 0) return;  // names are whole paths: no folder is open
    sys::TemporaryFile folder;
    folder.folder = file.folder;
    file.folder = -1;
    std::string path = std::filesystem::path(file.path).parent_path().string();
    std::vector<std::pair<std::string, sys::TemporaryFile>> full;
    {
        const std::lock_guard<std::mutex> hold(pendingFoldersLock);
        for (const auto& pending : pendingFolders) {
            if (pending.first == path) {
                sys::CloseFolder(folder);
                return;
            }
        }
        pendingFolders.emplace_back(std::move(path), folder);
        if (pendingFolders.size() >= kMostPendingFolders) full.swap(pendingFolders);
    }
    SyncFolders(full);
}

constexpr std::size_t kSlotCount = 2 * kMaxJobs + 8;
constexpr std::size_t kNameRoom = 4096;

struct Slot {
    std::atomic<int> state{kFree};
    std::intptr_t folder = -1;
    char name[kNameRoom];
};
static_assert(std::atomic<int>::is_always_lock_free);

Slot slots[kSlotCount];

// The steps that make a temporary file and register it, or rename one into
// place and unregister it, each whole before the signals' thread removes
// what is registered: none starts once the outputs are stopped, and the stop
// waits for those under way.
class OutputSteps {
public:
    // False once stopped: the step must not be taken.
    bool Enter() {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (stopped_) return false;
        ++underWay_;
        return true;
    }
    void Leave() {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (--underWay_ == 0 && stopped_) finished_.notify_all();
    }
    void Stop() {
        std::unique_lock<std::mutex> lock(mutex_);
        stopped_ = true;
        told_.store(true);
        finished_.wait(lock, [&] { return underWay_ == 0; });
    }
    // Stop was called (a lock-free read for the workers' checks).
    bool Stopped() const { return told_.load(); }

private:
    std::atomic<bool> told_{false};
    std::mutex mutex_;
    std::condition_variable finished_;
    int underWay_ = 0;
    bool stopped_ = false;
};

OutputSteps outputSteps;

// The failure of a step refused because the run is ending; never printed.
Failure StoppedFailure() { return WriteFailure("the run is ending"); }

// What stands at `target`, links followed, when a write there would reach
// something other than a file or a folder ("a FIFO"); "" otherwise.
std::string SpecialFileAt(const std::string& target) {
    // Through UTF-8: on Windows a narrow path would be read in the code page.
    const std::u8string name(target.begin(), target.end());
    std::error_code code;
    switch (std::filesystem::status(std::filesystem::path(name), code).type()) {
    case std::filesystem::file_type::fifo: return "a FIFO";
    case std::filesystem::file_type::socket: return "a socket";
    case std::filesystem::file_type::character: return "a character device";
    case std::filesystem::file_type::block: return "a block device";
    default: return "";
    }
}

// The longest chain of symbolic links followed, as the system's own limit.
constexpr int kMostLinks = 40;

std::filesystem::path AsPath(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace

bool FollowLinks(const std::string& path, std::string& target, Failure& failure) {
    target = path;
    for (int links = 0; links <= kMostLinks; ++links) {
        std::error_code code;
        const auto status = std::filesystem::symlink_status(AsPath(target), code);
        if (!std::filesystem::is_symlink(status)) {
            if (target == path || std::filesystem::exists(status)) return true;
            failure = WriteFailure(status.type() == std::filesystem::file_type::not_found
                                       ? "it is a symbolic link to " + target +
                                             ", which does not exist; no file is made through it"
                                       : "it is a symbolic link to " + target +
                                             ", which cannot be reached: " + code.message());
            return false;
        }
        const auto to = std::filesystem::read_symlink(AsPath(target), code);
        if (code) {
            failure =
                WriteFailure("cannot read the symbolic link " + target + ": " + code.message());
            return false;
        }
        const std::u8string text = to.u8string();
        std::string next(text.begin(), text.end());
        if (!to.is_absolute()) {
            std::size_t folderEnd = target.size();
            while (folderEnd > 0 && !sys::IsPathSeparator(target[folderEnd - 1])) --folderEnd;
            next = target.substr(0, folderEnd) + next;
        }
        target = std::move(next);
    }
    failure = WriteFailure("it is a symbolic link that leads through more than " +
                           std::to_string(kMostLinks) + " links (a loop?)");
    return false;
}

std::unique_ptr<AtomicOutput> AtomicOutput::Begin(const std::string& output, Failure& failure) {
    // The rename would put a file in place of a FIFO or a device, and what
    // waits on it would get nothing.
    const std::string special = SpecialFileAt(output);
    if (!special.empty()) {
        failure = WriteFailure(output + " is not a regular file (" + special +
                               "), which a conversion would replace; - names standard output");
        return nullptr;
    }
    // A link stays and the file it leads to is replaced, as cp writes
    // through it: the temporary file goes beside that file, so the rename
    // stays within its file system.
    std::string target;
    if (!FollowLinks(output, target, failure)) return nullptr;
    std::string reason;
    // An existing file is replaced only when the user may write it.
    std::optional<sys::FileAttributes> replaced;
    if (!sys::InspectTarget(target, replaced, reason)) {
        failure = WriteFailure(reason);
        return nullptr;
    }
    sys::TemporaryFile file;
    // A stop between the create and the register would leave the file.
    if (!outputSteps.Enter()) {
        failure = StoppedFailure();
        return nullptr;
    }
    if (!CreateTemporaryFile(target, file, reason)) {
        outputSteps.Leave();
        const std::string where = target == output ? "" : ", where the link " + output + " leads";
        failure = WriteFailure("cannot create a temporary file in " + sys::FolderOf(target) +
                               where + ": " + reason);
        return nullptr;
    }
    const int slot = RegisterTemporaryFile(file.folder, file.name.c_str());
    if (slot < 0) {
        sys::CloseFile(file);
        sys::RemoveFile(file.folder, file.name.c_str());
        sys::CloseFolder(file);
    }
    outputSteps.Leave();
    if (slot < 0) {
        failure = WriteFailure("too many files are being written at once");
        return nullptr;
    }
    return std::make_unique<AtomicOutput>(Key{}, target, std::move(file), slot, replaced);
}

AtomicOutput::AtomicOutput(Key, std::string target, sys::TemporaryFile file, int slot,
                           std::optional<sys::FileAttributes> replaced)
    : target_(std::move(target)), file_(std::move(file)), slot_(slot), replaced_(replaced) {
    StartEarlyWriteback(file_);
}

std::intptr_t AtomicOutput::WriterHandle(Failure& failure) const {
    std::string reason;
    const std::intptr_t handle = done_ ? -1 : sys::WriterHandle(file_, reason);
    if (handle == -1)
        failure = WriteFailure("cannot open " + file_.path +
                               " for its writer: " + (done_ ? "it was already finished" : reason));
    return handle;
}

AtomicOutput::~AtomicOutput() {
    if (!done_) Discard();
}

void AtomicOutput::Unregister() {
    if (UnregisterTemporaryFile(slot_)) sys::CloseFolder(file_);
    done_ = true;
}

void AtomicOutput::Discard() {
    StopEarlyWriteback(file_);
    // Closed first: Windows removes no file that is still open without sharing.
    sys::CloseFile(file_);
    sys::RemoveFile(file_.folder, file_.name.c_str());
    Unregister();
}

bool AtomicOutput::Commit(Failure& failure, bool* existed) {
    if (done_) {
        failure = WriteFailure("the output " + target_ + " was already finished");
        return false;
    }
    const auto fail = [&](const std::string& what, const std::string& reason) {
        failure = WriteFailure(what + ": " + reason);
        Discard();
        return false;
    };
    std::string reason;
    // The mode the file keeps is given only now: until here it was private.
    if (replaced_ ? !sys::GiveAttributes(file_, *replaced_, reason)
                  : !sys::GiveNewFileMode(file_, reason))
        return fail("cannot give " + file_.path +
                        (replaced_ ? " the attributes of " + target_ : " its mode"),
                    reason);
    // The writer wrote through its own handle on the same file; this one sees
    // its data, most of it on its way to the disk already.
    StopEarlyWriteback(file_);
    if (!sys::SyncFile(file_, reason)) return fail("cannot sync " + file_.path, reason);
    // Kept open through the rename where the system allows, so no other run
    // takes the file for a leftover meanwhile.
    sys::CloseBeforeRename(file_);
    if (!outputSteps.Enter()) {
        failure = StoppedFailure();
        Discard();
        return false;
    }
    bool targetExists = false;
    const bool renamed = existed == nullptr
                             ? sys::RenameOver(file_, target_, reason)
                             : sys::RenameWithoutReplacing(file_, target_, targetExists, reason);
    if (!renamed) {
        outputSteps.Leave();
        if (existed != nullptr) *existed = targetExists;
        return fail("cannot rename " + file_.path + " to " + target_, reason);
    }
    // Renamed and unregistered in one step: a stop finds the file either
    // registered at its temporary name or in place and not registered.
    const bool folderKept = UnregisterTemporaryFile(slot_);
    outputSteps.Leave();
    done_ = true;
    sys::CloseFile(file_);
    // The rename reaches the disk with the folder, synced once for all the
    // outputs of the run it holds (SyncOutputFolders).
    if (folderKept) SyncFolderLater(file_);
    return true;
}

void SyncOutputFolders() {
    std::vector<std::pair<std::string, sys::TemporaryFile>> folders;
    {
        const std::lock_guard<std::mutex> hold(pendingFoldersLock);
        folders.swap(pendingFolders);
    }
    SyncFolders(folders);
}

namespace {

void EndTheRun() {
    StopOutputs();
    RemoveTemporaryFiles();
}

}  // namespace

void InstallCleanupHandlers() { sys::TakeInterrupts(EndTheRun); }

void StopOutputs() { outputSteps.Stop(); }

bool OutputsStopped() { return outputSteps.Stopped(); }

void WaitForTheEnd() {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

int RegisterTemporaryFile(std::intptr_t folder, const char* name) {
    const std::size_t length = std::strlen(name);
    if (length >= kNameRoom) return -1;
    for (std::size_t i = 0; i < kSlotCount; ++i) {
        int expected = kFree;
        if (!slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
        slots[i].folder = folder;
        std::memcpy(slots[i].name, name, length + 1);
        slots[i].state.store(kLive, std::memory_order_release);
        return static_cast<int>(i);
    }
    return -1;
}

bool UnregisterTemporaryFile(int slot) {
    if (slot < 0 || static_cast<std::size_t>(slot) >= kSlotCount) return false;
    int expected = kLive;
    // When the signals' thread holds the slot the process is ending; leave it be.
    return slots[slot].state.compare_exchange_strong(expected, kFree);
}

void RemoveTemporaryFiles() {
    for (Slot& slot : slots) {
        int expected = kLive;
        if (!slot.state.compare_exchange_strong(expected, kRemoving, std::memory_order_acquire))
            continue;
        sys::RemoveFile(slot.folder, slot.name);
    }
}

}  // namespace zkimg
