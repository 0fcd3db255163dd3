#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "output/temporary_files.h"
#include "platform/process.h"

namespace zkimg {
namespace {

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

bool CreateTemporaryFile(const std::string& target, sys::TemporaryFile& file, std::string& error) {
    const std::string folderPath = sys::FolderOf(target);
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

}  // namespace zkimg
