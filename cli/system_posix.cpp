/*
 * Carries out the system calls of system.h on POSIX systems, mostly as thin wrappers that turn
 * errno into a result or an error text. Output that must appear whole goes through
 * CreateTemporaryFile, SyncFile, CloseFile, one of the two renames and then SyncFolder. Two values
 * are shared by the whole process: the creation mask, to be captured before temporary files are
 * made, and the clean-up function that the signal handler calls.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "system.h"

namespace zkimg::sys {
namespace {

// Until CaptureFileCreationMask runs, 022 applies, which gives a temporary file the mode 0666 &
// ~022 = 0644.
std::atomic<mode_t> fileCreationMask{022};
void (*interruptCleanUp)() = nullptr;

void HandleTerminatingSignal(int signalNumber) {
    const int savedErrno = errno;
    if (interruptCleanUp != nullptr) interruptCleanUp();
    errno = savedErrno;
    // SA_RESETHAND restored the default action; the signal is blocked while
    // this handler runs and ends the process as soon as it returns.
    raise(signalNumber);
}

}  // namespace

const char kSearchPathSeparator = ':';

bool IsPathSeparator(char c) { return c == '/'; }

std::string FolderOf(const std::string& path) {
    // "a/b/c" gives "a/b", "/a" gives "/" and "a/" gives "a".
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    // argc must be at least 1, or the range would end before it begins.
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
    // readlink adds no NUL, so the returned length marks the end. Where /proc is not mounted the
    // call fails and the result is "".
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

bool IsSameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    if (stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0) return false;
    // An inode number is unique only within its device, so both must agree. Two hard links to one
    // file count as the same.
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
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

// The stream allocates the buffer and sets data_ and size_ when it is flushed or closed; freeing
// the buffer is left to this class.
CapturedFile::CapturedFile() : file_(open_memstream(&data_, &size_)) {}

CapturedFile::~CapturedFile() {
    if (file_ != nullptr) std::fclose(file_);
    std::free(data_);
}

bool CapturedFile::Finish(std::vector<std::uint8_t>& bytes) {
    const bool closed = file_ != nullptr && std::fclose(file_) == 0;
    // Cleared even when fclose failed, because the stream is gone either way and the destructor
    // must not close it again. A second Finish returns false.
    file_ = nullptr;
    if (!closed) return false;
    const auto* data = reinterpret_cast<const std::uint8_t*>(data_);
    bytes.assign(data, data + size_);
    return true;
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

bool CreateTemporaryFile(const std::string& prefix, TemporaryFile& file, std::string& error) {
    std::vector<char> name(prefix.begin(), prefix.end());
    // mkostemp needs a writable, NUL-terminated name ending in six X characters, which it
    // overwrites with the ones it chose.
    for (const char c : std::string("XXXXXX")) name.push_back(c);
    name.push_back('\0');
    const int descriptor = mkostemp(name.data(), O_CLOEXEC);
    if (descriptor < 0) {
        error = std::strerror(errno);
        return false;
    }
    // mkstemp makes the file private; give it the mode a new file would get.
    fchmod(descriptor, static_cast<mode_t>(0666 & ~fileCreationMask.load()));
    file.handle = descriptor;
    file.path = name.data();
    return true;
}

bool SyncFile(const TemporaryFile& file, std::string& error) {
    if (fsync(static_cast<int>(file.handle)) == 0) return true;
    error = std::strerror(errno);
    return false;
}

void CloseFile(TemporaryFile& file) {
    if (file.handle >= 0) close(static_cast<int>(file.handle));
    // With the handle at -1, a second call does nothing instead of closing a descriptor that may
    // by then belong to another file.
    file.handle = -1;
}

bool RenameOver(const std::string& from, const std::string& to, std::string& error) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    error = std::strerror(errno);
    return false;
}

bool RenameWithoutReplacing(const std::string& from, const std::string& to, bool& exists,
                            std::string& error) {
    exists = false;
    // The kernel checks and renames in one step, so no other process can create `to` between a
    // test and the rename.
    bool renamed = renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
    if (!renamed && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the flag: a hard link fails on an existing name too.
        renamed = link(from.c_str(), to.c_str()) == 0;
        // After link the file has both names; removing the old one completes the move.
        if (renamed) unlink(from.c_str());
    }
    if (renamed) return true;
    // errno comes from the last call that failed, which is link when the fallback ran.
    exists = errno == EEXIST;
    error = std::strerror(errno);
    return false;
}

void RemoveFile(const char* path) { unlink(path); }

void SyncFolder(const std::string& folder) {
    // Some file systems cannot sync a folder; the file itself is safe then.
    const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        fsync(descriptor);
        close(descriptor);
    }
}

void CaptureFileCreationMask() {
    // The mask can be read only by setting another, so the old one is put back at once. A file
    // created by another thread in between would get the wrong mode, hence the call before threads
    // start.
    const mode_t mask = umask(022);
    umask(mask);
    fileCreationMask.store(mask);
}

void OnInterrupt(void (*cleanUp)()) {
    // Stored before any handler is installed, so a signal arriving right afterwards already finds
    // it.
    interruptCleanUp = cleanUp;
    struct sigaction action {};
    action.sa_handler = HandleTerminatingSignal;
    action.sa_flags = static_cast<int>(SA_RESETHAND);
    sigemptyset(&action.sa_mask);
    // All three signals are blocked while the handler runs, so a second one cannot start the
    // clean-up again halfway through.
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

}  // namespace zkimg::sys
