#include "output_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

#include "arguments.h"
#include "text.h"

namespace zkimg {
namespace {

std::atomic<mode_t> fileCreationMask{022};

// "." + the target's name (cut when needed) + kMarker + process id + "-" +
// kRandomLength letters: hidden, so a glob over the folder does not pick up
// a file being written, and recognisable as zkimg's when its run is gone.
constexpr char kMarker[] = ".zkimg-";
constexpr std::size_t kRandomLength = 6;
// A leftover this young may belong to a run that is still starting.
constexpr auto kLeftoverAge = std::chrono::minutes(1);

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

Failure WriteFailure(const std::string& message) {
    return Failure{"cannot write", E_FAIL, {message}};
}

std::string SystemReason() { return std::strerror(errno); }

// The longest file name the folder takes.
std::size_t NameLimit(int folder) {
    const long limit = fpathconf(folder, _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : std::size_t{NAME_MAX};
}

// Random letters and digits; the clock stands in when the system gives no
// randomness, and an exclusive create catches any repeat.
std::string RandomLetters() {
    static constexpr char kAlphabet[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[kRandomLength];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        static std::atomic<unsigned> counter{0};
        auto seed = static_cast<unsigned long long>(
                        std::chrono::steady_clock::now().time_since_epoch().count()) +
                    counter.fetch_add(7919);
        for (unsigned char& byte : bytes) {
            byte = static_cast<unsigned char>(seed);
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        }
    }
    std::string letters;
    for (const unsigned char byte : bytes) letters += kAlphabet[byte % (sizeof kAlphabet - 1)];
    return letters;
}

// The temporary file's name for a target called `name`, within `limit`
// bytes: the target's name is cut as far as needed, never inside a UTF-8
// character.
std::string TemporaryName(const std::string& name, std::size_t limit) {
    const std::string tail = kMarker + std::to_string(getpid()) + "-" + RandomLetters();
    std::size_t keep = name.size();
    if (1 + keep + tail.size() > limit) {
        keep = limit > 1 + tail.size() ? limit - 1 - tail.size() : 0;
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    }
    std::string temporaryName(1, '.');
    temporaryName.append(name, 0, keep);
    temporaryName.append(tail);
    return temporaryName;
}

// The process id in a name TemporaryName made; 0 for any other name.
pid_t CreatorOf(const char* name) {
    if (name[0] != '.') return 0;
    const std::size_t length = std::strlen(name);
    if (length < 1 + sizeof kMarker - 1 + 1 + 1 + kRandomLength) return 0;
    const char* random = name + length - kRandomLength;
    for (const char* c = random; *c != '\0'; ++c) {
        if (!std::isalnum(static_cast<unsigned char>(*c))) return 0;
    }
    if (random[-1] != '-') return 0;
    const char* digitsEnd = random - 1;
    const char* digits = digitsEnd;
    while (digits > name && std::isdigit(static_cast<unsigned char>(digits[-1]))) --digits;
    if (digits == digitsEnd || digitsEnd - digits > 9) return 0;
    const std::size_t markerLength = sizeof kMarker - 1;
    if (static_cast<std::size_t>(digits - name) < 1 + markerLength ||
        std::memcmp(digits - markerLength, kMarker, markerLength) != 0)
        return 0;
    pid_t pid = 0;
    for (const char* c = digits; c != digitsEnd; ++c) pid = pid * 10 + (*c - '0');
    return pid;
}

// Removes, from the folder open as `folder`, the temporary files of runs
// that are gone: named as zkimg names them, by a process that no longer
// exists, owned by this user, a regular file, and older than a minute.
void RemoveLeftovers(int folder) {
    const int listing = dup(folder);
    if (listing < 0) return;
    DIR* entries = fdopendir(listing);
    if (entries == nullptr) {
        close(listing);
        return;
    }
    const auto now = std::chrono::system_clock::now();
    while (const dirent* entry = readdir(entries)) {
        const pid_t creator = CreatorOf(entry->d_name);
        if (creator <= 0 || creator == getpid()) continue;
        if (kill(creator, 0) == 0 || errno != ESRCH) continue;
        struct stat status {};
        if (fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const auto modified = std::chrono::system_clock::from_time_t(status.st_mtime);
        if (!S_ISREG(status.st_mode) || status.st_uid != geteuid() || now - modified < kLeftoverAge)
            continue;
        unlinkat(folder, entry->d_name, 0);
    }
    closedir(entries);
}

// Each folder once a run: the folders written to so far, by device and inode.
void RemoveLeftoversOnce(int folder) {
    static std::mutex mutex;
    static std::set<std::pair<dev_t, ino_t>> done;
    struct stat status {};
    if (fstat(folder, &status) != 0) return;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!done.insert({status.st_dev, status.st_ino}).second) return;
    }
    RemoveLeftovers(folder);
}

// The path the writer opens: the system's own name for the open file when
// it has one, which is short whatever the folder's path.
std::string WriterPathFor(int descriptor, const std::string& temporaryPath) {
    std::string viaDescriptor = "/proc/self/fd/" + std::to_string(descriptor);
    struct stat byName {};
    struct stat open {};
    if (stat(viaDescriptor.c_str(), &byName) == 0 && fstat(descriptor, &open) == 0 &&
        byName.st_dev == open.st_dev && byName.st_ino == open.st_ino)
        return viaDescriptor;
    return temporaryPath;
}

// A slot is free, being filled by its owner, live, or taken by the handler.
// Only the owner writes the name (while filling), only the one that wins
// live -> removing reads it, so no thread reads a name being rewritten.
enum SlotState : int { kFree = 0, kFilling = 1, kLive = 2, kRemoving = 3 };

constexpr std::size_t kSlotCount = 2 * kMaxJobs + 8;
constexpr std::size_t kNameRoom = 4096;

struct Slot {
    std::atomic<int> state{kFree};
    int folder = AT_FDCWD;
    char name[kNameRoom];
};
static_assert(std::atomic<int>::is_always_lock_free);

Slot slots[kSlotCount];

constexpr int kTerminatingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGPIPE,   SIGALRM, SIGTERM,
                                       SIGUSR1, SIGUSR2, SIGXFSZ, SIGVTALRM, SIGPROF};

// Holds back the terminating signals on this thread while it lives.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (const int signalNumber : kTerminatingSignals) sigaddset(&held, signalNumber);
        pthread_sigmask(SIG_BLOCK, &held, &previous_);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t previous_;
};

void HandleTerminatingSignal(int signalNumber, siginfo_t* info, void*) {
    // The kernel raises these in the process whose write hit a closed pipe or
    // the file size limit, as if the process had sent them itself; the write
    // then fails with EPIPE or EFBIG and is reported like any other.
    if ((signalNumber == SIGPIPE || signalNumber == SIGXFSZ) && info != nullptr &&
        info->si_code == SI_USER && info->si_pid == getpid())
        return;
    const int savedErrno = errno;
    RemoveTemporaryFiles();
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signalNumber, &fallback, nullptr);
    errno = savedErrno;
    // The signal is blocked while this handler runs: it ends the process, as
    // it would have without zkimg's handler, as soon as the handler returns.
    raise(signalNumber);
}

}  // namespace

void CaptureFileCreationMask() {
    const mode_t mask = umask(022);
    umask(mask);
    fileCreationMask.store(mask);
}

std::unique_ptr<AtomicOutput> AtomicOutput::Begin(const std::string& target, Failure& failure) {
    const std::string folderPath = FolderOf(target);
    const std::string name = LastPathComponent(target);
    const int folder = open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        failure =
            WriteFailure("cannot create a temporary file in " + folderPath + ": " + SystemReason());
        return nullptr;
    }
    const auto refuse = [&](Failure reason) -> std::unique_ptr<AtomicOutput> {
        close(folder);
        failure = std::move(reason);
        return nullptr;
    };
    RemoveLeftoversOnce(folder);

    // An existing file is replaced only when the user may write it, as cp
    // would; its attributes go to the file that replaces it. Anything else
    // in its place is the rename's to refuse.
    std::optional<Attributes> replaced;
    struct stat existing {};
    if (!name.empty() && fstatat(folder, name.c_str(), &existing, 0) == 0 &&
        S_ISREG(existing.st_mode)) {
        if (faccessat(folder, name.c_str(), W_OK, AT_EACCESS) != 0)
            return refuse(WriteFailure(SystemReason()));
        replaced = Attributes{static_cast<unsigned>(existing.st_mode & 07777),
                              static_cast<std::int64_t>(existing.st_uid),
                              static_cast<std::int64_t>(existing.st_gid)};
    }

    const std::size_t nameLimit = NameLimit(folder);
    std::string temporaryName;
    int descriptor = -1;
    int slot = -1;
    {
        // A signal between the create and the register would leave the file.
        const SignalsHeld held;
        for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt) {
            temporaryName = TemporaryName(name, nameLimit);
            descriptor = openat(folder, temporaryName.c_str(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (descriptor < 0 && errno != EEXIST) break;
        }
        if (descriptor >= 0) slot = RegisterTemporaryFile(folder, temporaryName.c_str());
    }
    if (descriptor < 0) {
        return refuse(WriteFailure("cannot create a temporary file in " + folderPath + ": " +
                                   SystemReason()));
    }
    if (slot < 0) {
        unlinkat(folder, temporaryName.c_str(), 0);
        close(descriptor);
        return refuse(WriteFailure("too many files are being written at once"));
    }
    return std::make_unique<AtomicOutput>(Key{}, target, folder, std::move(temporaryName),
                                          descriptor, slot, replaced);
}

AtomicOutput::AtomicOutput(Key, std::string target, int folder, std::string temporaryName,
                           int descriptor, int slot, std::optional<Attributes> replaced)
    : target_(std::move(target)),
      folder_(folder),
      temporaryName_(std::move(temporaryName)),
      temporaryPath_(FolderOf(target_) + "/" + temporaryName_),
      writerPath_(WriterPathFor(descriptor, temporaryPath_)),
      descriptor_(descriptor),
      slot_(slot),
      replaced_(replaced) {}

AtomicOutput::~AtomicOutput() {
    if (!done_) Discard();
}

void AtomicOutput::Release(bool registered) {
    if (descriptor_ >= 0) close(descriptor_);
    // A signal handler that holds the file's slot is removing it through the
    // folder: the process is ending, and the folder stays open for it.
    if (folder_ >= 0 && !registered) close(folder_);
    descriptor_ = -1;
    folder_ = -1;
    done_ = true;
}

void AtomicOutput::Discard() {
    unlinkat(folder_, temporaryName_.c_str(), 0);
    Release(!UnregisterTemporaryFile(slot_));
}

namespace {

// renameat(2) that keeps an existing target: false with errno EEXIST then.
bool RenameWithoutReplacing(int folder, const char* from, const char* to) {
    if (renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag: a hard link fails on an existing name too.
    if (linkat(folder, from, folder, to, 0) != 0) return false;
    unlinkat(folder, from, 0);
    return true;
}

}  // namespace

bool AtomicOutput::Commit(Failure& failure, bool* existed) {
    if (done_) {
        failure = WriteFailure("the output " + target_ + " was already finished");
        return false;
    }
    const auto fail = [&](const std::string& what) {
        failure = WriteFailure(what + ": " + SystemReason());
        Discard();
        return false;
    };
    if (replaced_) {
        // The owner only root may give; the group any member of it. The
        // set-id bits stay only with the owner and group they were set for.
        bool sameOwners = fchown(descriptor_, static_cast<uid_t>(replaced_->owner),
                                 static_cast<gid_t>(replaced_->group)) == 0;
        if (!sameOwners) {
            struct stat made {};
            const bool groupKept = fchown(descriptor_, static_cast<uid_t>(-1),
                                          static_cast<gid_t>(replaced_->group)) == 0;
            sameOwners = groupKept && fstat(descriptor_, &made) == 0 &&
                         static_cast<std::int64_t>(made.st_uid) == replaced_->owner;
        }
        const mode_t mode = static_cast<mode_t>(replaced_->mode & (sameOwners ? 07777u : 0777u));
        if (fchmod(descriptor_, mode) != 0) return fail("cannot set the mode of " + temporaryPath_);
    } else if (fchmod(descriptor_, static_cast<mode_t>(0666 & ~fileCreationMask.load())) != 0) {
        return fail("cannot set the mode of " + temporaryPath_);
    }
    // The writer wrote through its own handle on the same file; this one sees its data.
    if (fsync(descriptor_) != 0) return fail("cannot sync " + temporaryPath_);
    const std::string name = LastPathComponent(target_);
    const bool renamed =
        existed == nullptr ? renameat(folder_, temporaryName_.c_str(), folder_, name.c_str()) == 0
                           : RenameWithoutReplacing(folder_, temporaryName_.c_str(), name.c_str());
    if (!renamed) {
        if (existed != nullptr) *existed = errno == EEXIST;
        return fail("cannot rename " + temporaryPath_ + " to " + target_);
    }
    // Renamed first and unregistered after: an interrupt in between finds no
    // file at the temporary name and removes nothing.
    const bool unregistered = UnregisterTemporaryFile(slot_);
    // The rename reaches the disk with the folder. Some file systems cannot
    // sync a folder; the file itself is already safe then.
    fsync(folder_);
    Release(!unregistered);
    return true;
}

void InstallCleanupHandlers() {
    struct sigaction action {};
    action.sa_sigaction = HandleTerminatingSignal;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : kTerminatingSignals) sigaddset(&action.sa_mask, signalNumber);
    for (const int signalNumber : kTerminatingSignals) {
        struct sigaction previous {};
        sigaction(signalNumber, nullptr, &previous);
        // A signal ignored by whoever started us (nohup) stays ignored.
        if (previous.sa_handler == SIG_IGN) continue;
        sigaction(signalNumber, &action, nullptr);
    }
}

int RegisterTemporaryFile(int folder, const char* name) {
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
    // When the handler holds the slot the process is ending; leave it be.
    return slots[slot].state.compare_exchange_strong(expected, kFree);
}

void RemoveTemporaryFiles() {
    for (Slot& slot : slots) {
        int expected = kLive;
        if (!slot.state.compare_exchange_strong(expected, kRemoving, std::memory_order_acquire))
            continue;
        unlinkat(slot.folder, slot.name, 0);
    }
}

}  // namespace zkimg
