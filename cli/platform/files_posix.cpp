/*
 * File queries and the steps of atomic output, on POSIX calls. A temporary file is filled through
 * a duplicate of its handle or by WriteAt, given its mode or the replaced file's attributes,
 * synced, and then renamed within its open folder, after which the folder itself can be synced.
 * Functions that take an error string fill it from errno when they fail. The file creation mask is
 * the one state shared here, and GiveNewFileMode reads it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"

namespace zkimg::sys {
namespace {

// Holds 022 until CaptureFileCreationMask stores the real mask. Atomic, so threads may read it
// freely.
std::atomic<mode_t> fileCreationMask{022};

// "out/a.png" gives "a.png"; a path without a slash is returned whole.
std::string LastComponent(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Reason() { return std::strerror(errno); }

}  // namespace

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

// open_memstream keeps the addresses of data_ and size_ and updates them when the stream is
// flushed or closed. Both must be declared before file_, or their own initialisers would run after
// this call and wipe what it stored.
CapturedFile::CapturedFile() : file_(open_memstream(&data_, &size_)) {}

CapturedFile::~CapturedFile() {
    // Closed before the buffer is freed, because closing still writes to it.
    if (file_ != nullptr) std::fclose(file_);
    std::free(data_);
}

bool CapturedFile::Finish(std::vector<std::uint8_t>& bytes) {
    // Only the close makes data_ and size_ final, so they are read after it. Clearing file_ keeps
    // the destructor from closing the stream again; the buffer stays for the destructor to free. A
    // second Finish returns false.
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
    // Asked explicitly, because a rename needs write permission on the folder only and would
    // replace a read-only file. AT_EACCESS checks the effective user, the one the writes are made
    // as.
    if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        error = Reason();
        return false;
    }
    // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100644
    // becomes 0644.
    attributes = FileAttributes{static_cast<unsigned>(existing.st_mode & 07777),
                                static_cast<std::int64_t>(existing.st_uid),
                                static_cast<std::int64_t>(existing.st_gid)};
    return true;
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
        // close may change errno, and the caller needs the reason fdopen failed.
        const int savedErrno = errno;
        close(static_cast<int>(handle));
        errno = savedErrno;
    }
    return file;
}

// pwrite takes its own offset and leaves the descriptor's alone, which matters because duplicates
// from WriterHandle share one. A short write goes on from where it stopped: after 4 of 10 bytes at
// offset 100, the next pass writes 6 at 104.
bool WriteAt(std::intptr_t handle, const void* data, std::size_t size, std::uint64_t offset,
             std::string& error) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size != 0) {
        const ssize_t done =
            pwrite(static_cast<int>(handle), bytes, size, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            error = done < 0 ? std::strerror(errno) : "the file took no bytes";
            return false;
        }
        bytes += done;
        size -= static_cast<std::size_t>(done);
        offset += static_cast<std::uint64_t>(done);
    }
    return true;
}

bool CloseWriterHandle(std::intptr_t handle, std::string& error) {
    // An interrupted close is not tried again: Linux has already released the descriptor, and its
    // number may by then belong to a file another thread opened.
    if (close(static_cast<int>(handle)) == 0 || errno == EINTR) return true;
    error = std::strerror(errno);
    return false;
}

bool GiveNewFileMode(const TemporaryFile& file, std::string& error) {
    // With a mask of 022 the file gets 0644. fchmod does not apply the mask itself, so it is taken
    // off here.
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
    // Without the right to set the owner, the group alone is tried. The owners still count as the
    // same when the group took and the file already belongs to the old owner, as when users
    // replace their own files.
    if (!sameOwners) {
        struct stat made {};
        const bool groupKept =
            fchown(descriptor, static_cast<uid_t>(-1), static_cast<gid_t>(attributes.group)) == 0;
        sameOwners = groupKept && fstat(descriptor, &made) == 0 &&
                     static_cast<std::int64_t>(made.st_uid) == attributes.owner;
    }
    // Set after the owner, since a change of owner can clear the set-id bits. When the owners
    // differ, 04755 becomes 0755; otherwise the program would run with the rights of a user it was
    // not set up for.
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

bool CanStartWriteback() {
#ifdef SYNC_FILE_RANGE_WRITE
    return true;
#else
    return false;
#endif
}

void StartWriteback(const TemporaryFile& file) {
#ifdef SYNC_FILE_RANGE_WRITE
    // An offset and a length of 0: the whole file, however long it has grown.
    sync_file_range(static_cast<int>(file.handle), 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    (void)file;
#endif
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
    // Both names are looked up in the same open folder and only the last part of `to` is used, so
    // the target must lie in the folder the temporary file was made in.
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
        // The link leaves the file under two names; this takes the temporary one away, as the
        // rename would have.
        if (renamed) unlinkat(folder, file.name.c_str(), 0);
    }
    if (renamed) return true;
    // errno is from the last call tried, and both report a taken name as EEXIST.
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

void CaptureFileCreationMask() {
    // The mask can be read only by setting it, so it is 022 for a moment until the next line puts
    // it back. A file another thread made in between would get the wrong mode, hence the call
    // before any thread runs.
    const mode_t mask = umask(022);
    umask(mask);
    fileCreationMask.store(mask);
}

}  // namespace zkimg::sys
