// Writing a file so that it appears whole or not at all: the bytes go to a
// temporary file beside the target, which is renamed into place only once it
// is complete and on disk. A failure leaves an existing target as it was, and
// the temporary files being written are kept where a signal handler can
// reach them, so an interrupted run removes them before it ends.
#pragma once

#include <memory>
#include <string>

#include "errors.h"
#include "system.h"

namespace zkimg {

// Takes the process's file creation mask, for the mode of the files written.
// Called once at start, before any thread runs (umask cannot be read without
// being set).
void CaptureFileCreationMask();

class AtomicOutput {
public:
    // Creates the temporary file in the target's folder; null with `failure`
    // set when it cannot.
    static std::unique_ptr<AtomicOutput> Begin(const std::string& target, Failure& failure);

    // Where the writer puts the bytes (the file exists and is empty).
    const std::string& TemporaryPath() const { return temporaryPath_; }

    // Syncs and closes the temporary file, renames it to the target in one
    // step and syncs the folder.
    // False with `failure` set when any step fails; the temporary file is then
    // removed, and the target is untouched unless the rename happened. With
    // `existed` given, a target that exists is kept: false with *existed set.
    bool Commit(Failure& failure, bool* existed = nullptr);

    // Removes the temporary file unless it was committed.
    ~AtomicOutput();
    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;

private:
    // Only Begin makes one.
    struct Key {
        explicit Key() = default;
    };

public:
    AtomicOutput(Key, std::string target, sys::TemporaryFile file, int slot);

private:
    void Discard();

    std::string target_;
    std::string temporaryPath_;
    sys::TemporaryFile file_;
    int slot_;
    bool done_ = false;
};

// Installs handlers that remove every registered file when the process is
// interrupted or told to end (SIGINT, SIGTERM and SIGHUP; Ctrl+C and the
// console closing on Windows), then let it end as it would have.
void InstallCleanupHandlers();

// Registers `path`; the slot to unregister it with, or -1 when there is no
// free slot or the path is too long to keep.
int RegisterTemporaryFile(const char* path);
void UnregisterTemporaryFile(int slot);

// Removes every registered file, as the handlers do (async-signal-safe).
void RemoveTemporaryFiles();

}  // namespace zkimg
