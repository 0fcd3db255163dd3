// The few system calls in which POSIX systems and Windows differ, behind
// plain types: files by UTF-8 path, the temporary files of atomic output,
// the search-path separator, the program's own path, interrupts.
#pragma once

#include <cstdint>
#include <cstdio>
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

// What a path names; links are followed, except by PathExists.
bool IsFolder(const std::string& path);
// Something at `path`, links followed; false with errno set otherwise.
bool TargetExists(const std::string& path);
// Anything at `path`, a broken symbolic link included.
bool PathExists(const std::string& path);
// True when both paths name the same file (not merely equal contents).
bool IsSameFile(const std::string& a, const std::string& b);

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

// A file made under a name of its own, open for syncing, closing and removing.
struct TemporaryFile {
    std::intptr_t handle = -1;
    std::string path;
};
// Creates `prefix` followed by random characters, a new empty file with the
// mode a new file gets. False with `error` set.
bool CreateTemporaryFile(const std::string& prefix, TemporaryFile& file, std::string& error);
// Brings the file's data to the disk (through any handle's writes).
bool SyncFile(const TemporaryFile& file, std::string& error);
void CloseFile(TemporaryFile& file);
// Puts `from` in the place of `to` in one step, replacing it. On Windows the
// file must be closed first.
bool RenameOver(const std::string& from, const std::string& to, std::string& error);
// Puts `from` at `to` only when nothing is there: false with `exists` set
// when something is.
bool RenameWithoutReplacing(const std::string& from, const std::string& to, bool& exists,
                            std::string& error);
// Removes a file. Async-signal-safe on POSIX systems (it is unlink).
void RemoveFile(const char* path);
// Brings a rename in `folder` to the disk where the system can.
void SyncFolder(const std::string& folder);

// Takes the process's file creation mask (once, before any thread runs).
void CaptureFileCreationMask();

// Calls `cleanUp` when the user interrupts (Ctrl+C) or the process is told to
// end, then lets the process end as that event would end it. `cleanUp` must
// be async-signal-safe.
void OnInterrupt(void (*cleanUp)());

}  // namespace zkimg::sys
