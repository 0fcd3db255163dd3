// Files by UTF-8 path, and the bare calls on the temporary files of atomic
// output (output/ names them and removes the leftovers).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace zkimg::sys {

// What a path names; links are followed, except by PathExists.
bool IsFolder(const std::string& path);
// Something at `path`, links followed; false with errno set otherwise.
bool TargetExists(const std::string& path);
// Anything at `path`, a broken symbolic link included.
bool PathExists(const std::string& path);
// True when both paths name the same file (not merely equal contents).
bool IsSameFile(const std::string& a, const std::string& b);
// The device and file number of what `path` names, links followed, as the
// core's file stream tells them of an open file (on Windows the volume's
// serial number and the file index). False when it cannot be told.
bool FileIdentityOf(const std::string& path, std::uint64_t& device, std::uint64_t& number);

// Collects what a stdio writer puts out: in memory on POSIX systems, in a
// temporary file removed when closed on Windows.
class CapturedFile {
public:
    CapturedFile();
    ~CapturedFile();
    CapturedFile(const CapturedFile&) = delete;
    CapturedFile& operator=(const CapturedFile&) = delete;

    // Null when no file could be had.
    std::FILE* File() const { return file_; }
    // Closes the file and moves what it holds into `bytes`.
    bool Finish(std::vector<std::uint8_t>& bytes);

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* file_ = nullptr;
};

// fopen with a UTF-8 path. On Windows the file may be removed while open
// (it goes when its last handle closes), so an interrupt can clean up files
// that are still being written. Null with errno set.
std::FILE* OpenFile(const std::string& path, const char* mode);

// What a file that is replaced had, for the file that replaces it.
struct FileAttributes {
    unsigned mode = 0;  // permission bits
    std::int64_t owner = -1;
    std::int64_t group = -1;
};

// Whether `target` may be replaced: false with `error` ("Permission denied")
// when it exists and the user may not write it, as cp refuses. An existing
// regular file's attributes go to `attributes` where the system keeps them.
bool InspectTarget(const std::string& target, std::optional<FileAttributes>& attributes,
                   std::string& error);

// A file made beside a target under a name of its own, open for syncing,
// closing, renaming and removing.
struct TemporaryFile {
    std::intptr_t handle = -1;
    // The target's folder, open, so the file is named within it whatever the
    // folder's path; -1 where names are whole paths.
    std::intptr_t folder = -1;
    std::string path;  // as the user would name it
    std::string name;  // within `folder`, or the whole path without one
};
// A handle of its own on the file, for a writer to fill it through and close
// (a descriptor on POSIX systems, a HANDLE on Windows): whatever its name
// leads to meanwhile, and whatever the file's mode, the bytes reach this
// file. -1 with `error` set.
std::intptr_t WriterHandle(const TemporaryFile& file, std::string& error);
// Creates or truncates `path` for writing, as a handle like WriterHandle's;
// -1 with `error` set.
std::intptr_t CreateForWriting(const std::string& path, std::string& error);
// A C file for writing over `handle`, which it takes over: null with errno
// set, and the handle closed, when it cannot be had.
std::FILE* FileOverHandle(std::intptr_t handle);
// Writes all `size` bytes at `offset` of the file `handle` (a WriterHandle)
// leads to; false with `error` set to the reason, as strerror words it.
bool WriteAt(std::intptr_t handle, const void* data, std::size_t size, std::uint64_t offset,
             std::string& error);
// Closes a handle WriterHandle gave; false with `error` set when the system
// reports a write it had not finished.
bool CloseWriterHandle(std::intptr_t handle, std::string& error);
// Gives the file the attributes of the one it replaces, as far as the user
// may set them.
bool GiveAttributes(const TemporaryFile& file, const FileAttributes& attributes,
                    std::string& error);
// Gives a file that replaces nothing the mode a new file gets: 0666 less the
// file creation mask taken at the start (nothing to do on Windows).
bool GiveNewFileMode(const TemporaryFile& file, std::string& error);
// Brings the file's data to the disk (through any handle's writes).
bool SyncFile(const TemporaryFile& file, std::string& error);
// Whether StartWriteback does anything on this system.
bool CanStartWriteback();
// Has the system begin writing the file's data that is not yet on its way
// to the disk, and returns without waiting for it, so that a later
// SyncFile has less left to wait for. A hint only: nothing on systems
// without such a call.
void StartWriteback(const TemporaryFile& file);
// Closes the file itself; the folder stays open for its name.
void CloseFile(TemporaryFile& file);
// Closes the file where the system renames no open file (Windows); elsewhere
// the handle, and with it the mark that the file is live, stay until the
// rename is done and CloseFile is called.
void CloseBeforeRename(TemporaryFile& file);
// Closes the folder, once the file needs no name in it any more.
void CloseFolder(TemporaryFile& file);
// Puts the file in the place of `to` in one step, replacing it. On Windows
// the file must be closed first.
bool RenameOver(const TemporaryFile& file, const std::string& to, std::string& error);
// Puts the file at `to` only when nothing is there: false with `exists` set
// when something is.
bool RenameWithoutReplacing(const TemporaryFile& file, const std::string& to, bool& exists,
                            std::string& error);
// Removes the file `name` of `folder` (as in TemporaryFile). Async-signal-safe
// on POSIX systems (it is unlinkat).
void RemoveFile(std::intptr_t folder, const char* name);
// Brings a rename in the file's folder to the disk where the system can.
void SyncFolder(const TemporaryFile& file);

// Takes the process's file creation mask (once, before any thread runs).
void CaptureFileCreationMask();

}  // namespace zkimg::sys
