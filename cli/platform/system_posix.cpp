#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/system.h"

namespace zkimg::sys {
namespace {

std::atomic<mode_t> fileCreationMask{022};

constexpr int kTerminatingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGPIPE,   SIGALRM, SIGTERM,
                                       SIGUSR1, SIGUSR2, SIGXFSZ, SIGVTALRM, SIGPROF};

// The thread that takes the terminating signals: waits for one, lets `end`
// stop the run and clean up, then ends the process by that signal. The
// SIGPIPE and SIGXFSZ a write of the process raises go to the writing
// thread alone, where they stay blocked, and never come here.
void TakeSignals(sigset_t waited, void (*end)()) {
    int signalNumber = 0;
    while (sigwait(&waited, &signalNumber) != 0) {
    }
    if (end != nullptr) end();
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signalNumber, &fallback, nullptr);
    // Raised while still blocked, so it is pending when the mask opens: the
    // process ends as it would have without zkimg's care.
    raise(signalNumber);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    _exit(128 + signalNumber);
}

// "." + the target's name (cut when needed) + kMarker + process id + "-" +
// kRandomLength letters: hidden, so a glob over the folder does not pick up
// a file being written, and recognisable as zkimg's when its run is gone.
constexpr char kMarker[] = ".zkimg-";
constexpr std::size_t kRandomLength = 6;
// A leftover this young may belong to a run that is still starting.
constexpr auto kLeftoverAge = std::chrono::minutes(1);

std::string LastComponent(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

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
            byte = static_cast<unsigned char>(seed >> 56);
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
    const std::size_t markerLength = sizeof kMarker - 1;
    if (length < 1 + markerLength + 2 + kRandomLength) return 0;
    const char* random = name + length - kRandomLength;
    for (const char* c = random; *c != '\0'; ++c) {
        if (!std::isalnum(static_cast<unsigned char>(*c))) return 0;
    }
    if (random[-1] != '-') return 0;
    const char* digitsEnd = random - 1;
    const char* digits = digitsEnd;
    while (digits > name && std::isdigit(static_cast<unsigned char>(digits[-1]))) --digits;
    if (digits == digitsEnd || digitsEnd - digits > 9) return 0;
    if (static_cast<std::size_t>(digits - name) < 1 + markerLength ||
        std::memcmp(digits - markerLength, kMarker, markerLength) != 0)
        return 0;
    pid_t pid = 0;
    for (const char* c = digits; c != digitsEnd; ++c) pid = pid * 10 + (*c - '0');
    return pid;
}

// A live run's temporary file is locked through the descriptor it was made
// with: an open-file-description lock, which every process sees, other
// machines too on a network file system, whatever process ids mean there,
// and which goes when the file is closed however the run ends. A kernel
// without such locks has flock for the same. The lock covers the whole file.
void HoldAsLive(int descriptor) {
#ifdef F_OFD_SETLK
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (fcntl(descriptor, F_OFD_SETLK, &whole) == 0 || errno != EINVAL) return;
#endif
    flock(descriptor, LOCK_EX | LOCK_NB);
}

// Whether no live run holds the file open as `descriptor`: only when its
// lock can be had, so a file system that keeps no locks keeps its leftovers.
bool NoLiveRunHolds(int descriptor) {
#ifdef F_OFD_SETLK
    struct flock whole {};
    whole.l_type = F_RDLCK;
    whole.l_whence = SEEK_SET;
    if (fcntl(descriptor, F_OFD_SETLK, &whole) == 0) return true;
    if (errno != EINVAL) return false;
#endif
    return flock(descriptor, LOCK_SH | LOCK_NB) == 0;
}

// Removes, from the folder open as `folder`, the temporary files of runs
// that are gone: named as zkimg names them, by a process that no longer
// exists here, owned by this user, a regular file, older than a minute, and
// held by no live run (whose process id may mean nothing here: another PID
// namespace, another machine sharing the folder).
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
        const int leftover = openat(folder, entry->d_name,
                                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (leftover < 0) continue;
        // Still the file looked at, and unlocked: removed while this run holds its lock.
        struct stat opened {};
        if (fstat(leftover, &opened) == 0 && opened.st_dev == status.st_dev &&
            opened.st_ino == status.st_ino && NoLiveRunHolds(leftover))
            unlinkat(folder, entry->d_name, 0);
        close(leftover);
    }
    closedir(entries);
}

// Each folder once per run: the folders written to so far, by device and inode.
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

std::string Reason() { return std::strerror(errno); }

}  // namespace

const char kSearchPathSeparator = ':';

bool IsPathSeparator(char c) { return c == '/'; }

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

bool EnvironmentVariable(const char* name, std::string& value) {
    const char* text = std::getenv(name);
    if (text == nullptr) return false;
    value = text;
    return true;
}

std::string ExecutablePath() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "";
    return std::string(path, static_cast<std::size_t>(length));
}

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

bool IsFolder(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool TargetExists(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
}

bool PathExists(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

bool FileIdentityOf(const std::string& path, std::uint64_t& device, std::uint64_t& number) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return false;
    device = static_cast<std::uint64_t>(status.st_dev);
    number = static_cast<std::uint64_t>(status.st_ino);
    return true;
}

bool IsSameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    if (stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool StandardInputIs(const std::string& path) {
    struct stat input {};
    struct stat named {};
    if (fstat(STDIN_FILENO, &input) != 0 || stat(path.c_str(), &named) != 0) return false;
    return input.st_dev == named.st_dev && input.st_ino == named.st_ino;
}

bool StandardInputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

std::int64_t StandardInputFileSize() {
    struct stat status {};
    if (fstat(STDIN_FILENO, &status) != 0 || !S_ISREG(status.st_mode)) return -1;
    return status.st_size;
}

long long ReadStandardInput(void* buffer, std::size_t count) {
    return read(STDIN_FILENO, buffer, count);
}

long long WriteStandardOutput(const void* buffer, std::size_t count) {
    return write(STDOUT_FILENO, buffer, count);
}

CapturedFile::CapturedFile() : file_(open_memstream(&data_, &size_)) {}

CapturedFile::~CapturedFile() {
    if (file_ != nullptr) std::fclose(file_);
    std::free(data_);
}

bool CapturedFile::Finish(std::vector<std::uint8_t>& bytes) {
    const bool closed = file_ != nullptr && std::fclose(file_) == 0;
    file_ = nullptr;
    if (!closed) return false;
    const auto* data = reinterpret_cast<const std::uint8_t*>(data_);
    bytes.assign(data, data + size_);
    return true;
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

bool InspectTarget(const std::string& target, std::optional<FileAttributes>& attributes,
                   std::string& error) {
    attributes.reset();
    struct stat existing {};
    // Anything but a regular file in the target's place is the rename's to refuse.
    if (stat(target.c_str(), &existing) != 0 || !S_ISREG(existing.st_mode)) return true;
    if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        error = Reason();
        return false;
    }
    attributes = FileAttributes{static_cast<unsigned>(existing.st_mode & 07777),
                                static_cast<std::int64_t>(existing.st_uid),
                                static_cast<std::int64_t>(existing.st_gid)};
    return true;
}

bool CreateTemporaryFile(const std::string& target, TemporaryFile& file, std::string& error) {
    const std::string folderPath = FolderOf(target);
    const int folder = open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        error = Reason();
        return false;
    }
    RemoveLeftoversOnce(folder);
    const std::size_t limit = NameLimit(folder);
    const std::string targetName = LastComponent(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = TemporaryName(targetName, limit);
        const int descriptor =
            openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (descriptor < 0 && errno == EEXIST) continue;
        if (descriptor < 0) break;
        HoldAsLive(descriptor);
        // Private until the commit whatever the mask made of it (a mask of
        // 0277 makes it 0400): the writer fills it through a handle of its own.
        fchmod(descriptor, 0600);
        file.handle = descriptor;
        file.folder = folder;
        file.path = folderPath;
        if (folderPath != "/") file.path += '/';
        file.path += name;
        file.name = std::move(name);
        return true;
    }
    error = errno == EEXIST ? "no free temporary name" : Reason();
    close(folder);
    return false;
}

std::intptr_t WriterHandle(const TemporaryFile& file, std::string& error) {
    // The same open file: the writer's close leaves this handle and its lock.
    const int descriptor = fcntl(static_cast<int>(file.handle), F_DUPFD_CLOEXEC, 0);
    if (descriptor < 0) error = Reason();
    return descriptor;
}

std::intptr_t CreateForWriting(const std::string& path, std::string& error) {
    const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0) error = Reason();
    return descriptor;
}

std::FILE* FileOverHandle(std::intptr_t handle) {
    std::FILE* file = fdopen(static_cast<int>(handle), "wb");
    if (file == nullptr) {
        const int savedErrno = errno;
        close(static_cast<int>(handle));
        errno = savedErrno;
    }
    return file;
}

bool GiveNewFileMode(const TemporaryFile& file, std::string& error) {
    if (fchmod(static_cast<int>(file.handle),
               static_cast<mode_t>(0666 & ~fileCreationMask.load())) == 0)
        return true;
    error = Reason();
    return false;
}

bool GiveAttributes(const TemporaryFile& file, const FileAttributes& attributes,
                    std::string& error) {
    const int descriptor = static_cast<int>(file.handle);
    // The owner only root may give; the group any member of it. The set-id
    // bits stay only with the owner and group they were set for.
    bool sameOwners = fchown(descriptor, static_cast<uid_t>(attributes.owner),
                             static_cast<gid_t>(attributes.group)) == 0;
    if (!sameOwners) {
        struct stat made {};
        const bool groupKept =
            fchown(descriptor, static_cast<uid_t>(-1), static_cast<gid_t>(attributes.group)) == 0;
        sameOwners = groupKept && fstat(descriptor, &made) == 0 &&
                     static_cast<std::int64_t>(made.st_uid) == attributes.owner;
    }
    const auto mode = static_cast<mode_t>(attributes.mode & (sameOwners ? 07777u : 0777u));
    if (fchmod(descriptor, mode) == 0) return true;
    error = Reason();
    return false;
}

bool SyncFile(const TemporaryFile& file, std::string& error) {
    if (fsync(static_cast<int>(file.handle)) == 0) return true;
    error = Reason();
    return false;
}

void CloseFile(TemporaryFile& file) {
    if (file.handle >= 0) close(static_cast<int>(file.handle));
    file.handle = -1;
}

// The handle keeps the file's lock until the rename is done.
void CloseBeforeRename(TemporaryFile&) {}

void CloseFolder(TemporaryFile& file) {
    if (file.folder >= 0) close(static_cast<int>(file.folder));
    file.folder = -1;
}

bool RenameOver(const TemporaryFile& file, const std::string& to, std::string& error) {
    const auto folder = static_cast<int>(file.folder);
    if (renameat(folder, file.name.c_str(), folder, LastComponent(to).c_str()) == 0) return true;
    error = Reason();
    return false;
}

bool RenameWithoutReplacing(const TemporaryFile& file, const std::string& to, bool& exists,
                            std::string& error) {
    exists = false;
    const auto folder = static_cast<int>(file.folder);
    const std::string name = LastComponent(to);
    bool renamed =
        renameat2(folder, file.name.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0;
    if (!renamed && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the flag: a hard link fails on an existing name too.
        renamed = linkat(folder, file.name.c_str(), folder, name.c_str(), 0) == 0;
        if (renamed) unlinkat(folder, file.name.c_str(), 0);
    }
    if (renamed) return true;
    exists = errno == EEXIST;
    error = Reason();
    return false;
}

void RemoveFile(std::intptr_t folder, const char* name) {
    unlinkat(folder >= 0 ? static_cast<int>(folder) : AT_FDCWD, name, 0);
}

void SyncFolder(const TemporaryFile& file) {
    // Some file systems cannot sync a folder; the file itself is safe then.
    if (file.folder >= 0) fsync(static_cast<int>(file.folder));
}

namespace {

// Set by the handler of SIGWINCH, which may run on any thread at any time:
// a lock-free atomic is all it may touch.
std::atomic<bool> terminalResized{true};
static_assert(std::atomic<bool>::is_always_lock_free);

void NoteTerminalResized(int) { terminalResized.store(true); }

}  // namespace

std::size_t StandardErrorColumns() {
    static std::once_flag watching;
    static std::atomic<std::size_t> columns{0};
    std::call_once(watching, [] {
        struct sigaction action {};
        action.sa_handler = NoteTerminalResized;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(SIGWINCH, &action, nullptr);
    });
    // Cleared before asking: a resize while the answer comes makes the next call ask again.
    if (terminalResized.exchange(false)) {
        struct winsize size {};
        const bool told = ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0;
        columns.store(told ? static_cast<std::size_t>(size.ws_col) : std::size_t{0});
    }
    return columns.load();
}

void CaptureFileCreationMask() {
    const mode_t mask = umask(022);
    umask(mask);
    fileCreationMask.store(mask);
}

void KeepStandardDescriptorsOpen() {
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = open("/dev/null", O_RDONLY);
        if (opened >= 0 && opened != descriptor) close(opened);
    }
}

void TakeInterrupts(void (*end)()) {
    sigset_t waited;
    sigemptyset(&waited);
    for (const int signalNumber : kTerminatingSignals) {
        struct sigaction previous {};
        sigaction(signalNumber, nullptr, &previous);
        // A signal ignored by whoever started us (nohup) stays ignored.
        if (previous.sa_handler != SIG_IGN) sigaddset(&waited, signalNumber);
    }
    pthread_sigmask(SIG_BLOCK, &waited, nullptr);
    try {
        std::thread(TakeSignals, waited, end).detach();
    } catch (const std::system_error&) {
        // No thread to take them: they end the process at once, as they
        // would without zkimg, and a later run removes what is left.
        pthread_sigmask(SIG_UNBLOCK, &waited, nullptr);
    }
}

unsigned AvailableCores() {
#ifdef __linux__
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof cores, &cores) == 0) {
        const int count = CPU_COUNT(&cores);
        if (count > 0) return static_cast<unsigned>(count);
    }
#endif
    return std::max(std::thread::hardware_concurrency(), 1u);
}

}  // namespace zkimg::sys
