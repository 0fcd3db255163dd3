// The few system calls in which POSIX systems and Windows differ, behind
// plain types: files by UTF-8 path, the temporary files of atomic output,
// the search-path separator, the program's own path, interrupts.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace zkimg::sys {

// ':' between the folders of ZK_MODULE_PATH on POSIX systems, ';' on Windows.
extern const char kSearchPathSeparator;

// True for the characters that end a folder's name in a path: '/', and on
// Windows '\\' too.
bool IsPathSeparator(char c);
// The folder part of `path` ("." for a bare name); keeps a root or a drive.
std::string FolderOf(const std::string& path);

// The program's arguments after its name, in UTF-8 whatever the system's
// code page.
std::vector<std::string> ProgramArguments(int argc, char** argv);
// The value of the environment variable `name` in UTF-8; false when unset.
bool EnvironmentVariable(const char* name, std::string& value);
// The full path of the running program; "" when the system cannot say.
std::string ExecutablePath();
bool StandardErrorIsTerminal();
// The cores this process may run on (its CPU affinity, as taskset sets
// it), at least 1.
unsigned AvailableCores();

// What a path names; links are followed, except by PathExists.
bool IsFolder(const std::string& path);
// Something at `path`, links followed; false with errno set otherwise.
bool TargetExists(const std::string& path);
// Anything at `path`, a broken symbolic link included.
bool PathExists(const std::string& path);
// True when both paths name the same file (not merely equal contents).
bool IsSameFile(const std::string& a, const std::string& b);
// True when standard input is the file at `path` (links followed), read
// from it by redirection.
bool StandardInputIs(const std::string& path);
// The device and file number of what `path` names, links followed, as the
// core's file stream tells them of an open file (on Windows the volume's
// serial number and the file index). False when it cannot be told.
bool FileIdentityOf(const std::string& path, std::uint64_t& device, std::uint64_t& number);

// Standard input and output as bytes: no newline translation on Windows.
// Counts like read(2) and write(2): -1 with errno set on failure.
bool StandardInputIsTerminal();
// The size of the file redirected into standard input; -1 when it is no
// regular file.
std::int64_t StandardInputFileSize();
long long ReadStandardInput(void* buffer, std::size_t count);
long long WriteStandardOutput(const void* buffer, std::size_t count);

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
// Creates a new empty file beside `target`, private to its owner (0600 on
// POSIX systems, whatever the file creation mask) until it is committed:
// hidden, marked as zkimg's and its process's, within the folder's limit on
// names whatever the target's name. While its handle is open it is marked as
// live (on POSIX systems by a lock, which any run on any machine sharing the
// folder sees), so no other run takes it for a leftover. Before the first one
// in a folder, removes the leftovers of runs that are gone from it: only
// those no live run holds. False with `error` set.
bool CreateTemporaryFile(const std::string& target, TemporaryFile& file, std::string& error);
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
// Gives the file the attributes of the one it replaces, as far as the user
// may set them.
bool GiveAttributes(const TemporaryFile& file, const FileAttributes& attributes,
                    std::string& error);
// Gives a file that replaces nothing the mode a new file gets: 0666 less the
// file creation mask taken at the start (nothing to do on Windows).
bool GiveNewFileMode(const TemporaryFile& file, std::string& error);
// Brings the file's data to the disk (through any handle's writes).
bool SyncFile(const TemporaryFile& file, std::string& error);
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

// How many columns wide the terminal on standard error is; 0 when it is no
// terminal or does not say. Asked once, then again only after the terminal
// has told of a new size (SIGWINCH; on Windows it is asked each time).
std::size_t StandardErrorColumns();

// Takes the process's file creation mask (once, before any thread runs).
void CaptureFileCreationMask();

// Makes sure standard input, output and error are open before any file is:
// a file opened in place of a closed one would receive what is printed
// there. A closed one is opened on the null device for reading only, so
// writing to it still fails and is reported.
void KeepStandardDescriptorsOpen();

// Takes the signals that tell the process to end away from every thread
// but one of their own: every signal whose default ends the process and
// that can be caught (SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM,
// SIGUSR1, SIGUSR2, SIGXFSZ, SIGVTALRM, SIGPROF), Ctrl+C and the console
// closing on Windows. When one comes, that thread calls `end`, an ordinary
// function that may lock and wait, and then ends the process as the signal
// would have. Call it once, before any other thread starts: on POSIX
// systems the signals are blocked on the calling thread and every thread
// started later inherits that. A signal ignored by whoever started the
// program stays ignored. SIGPIPE and SIGXFSZ that the process's own write
// raises stay with the writing thread, blocked: that write fails with EPIPE
// or EFBIG, an ordinary failure.
void TakeInterrupts(void (*end)());

}  // namespace zkimg::sys
