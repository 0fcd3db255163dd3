// Writing a file so that it appears whole or not at all: the bytes go to a
// temporary file beside the target, which is renamed into place only once it
// is complete and on disk, with the permission bits, owner and group of the
// file it replaces. A failure leaves an existing target as it was.
//
// The temporary files being written are kept where a signal handler can
// reach them, so a run ended by a signal removes them first; those of a run
// that could not (SIGKILL, power loss) carry its process id in their name and
// are removed by a later run into the same folder.
//
// Every system call zkimg makes on its outputs is here.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "errors.h"

namespace zkimg {

// Takes the process's file creation mask, for the mode of the files written.
// Called once at start, before any thread runs (umask cannot be read without
// being set).
void CaptureFileCreationMask();

class AtomicOutput {
public:
    // Creates the temporary file in the target's folder, after removing the
    // leftovers of dead runs there (once a run). Null with `failure` set when
    // it cannot, or when the target exists and the user may not write it.
    static std::unique_ptr<AtomicOutput> Begin(const std::string& target, Failure& failure);

    // The temporary file (it exists and is empty), as the user would name it.
    const std::string& TemporaryPath() const { return temporaryPath_; }
    // The path the writer opens to fill it: short whatever the folder's path,
    // so a target near the system's length limit can be written.
    const std::string& WriterPath() const { return writerPath_; }

    // Gives the temporary file the target's attributes (or a new file's
    // mode), syncs it, renames it to the target and syncs the folder. False
    // with `failure` set when any step fails; the temporary file is then
    // removed, and the target is untouched unless the rename happened. With
    // `existed` given, a target that exists is kept: false with *existed set.
    bool Commit(Failure& failure, bool* existed = nullptr);

    // Removes the temporary file unless it was committed.
    ~AtomicOutput();
    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;

    // What a replaced file had, to give to the one that replaces it.
    struct Attributes {
        unsigned mode;
        std::int64_t owner;
        std::int64_t group;
    };

private:
    // Only Begin makes one.
    struct Key {
        explicit Key() = default;
    };

public:
    AtomicOutput(Key, std::string target, int folder, std::string temporaryName, int descriptor,
                 int slot, std::optional<Attributes> replaced);

private:
    void Discard();
    // Closes what is still open (the folder only when the file is no longer
    // `registered`); the file is left where it is.
    void Release(bool registered);

    std::string target_;
    int folder_;  // the target's folder, open
    std::string temporaryName_;
    std::string temporaryPath_;
    std::string writerPath_;
    int descriptor_;
    int slot_;
    std::optional<Attributes> replaced_;
    bool done_ = false;
};

// Installs handlers for every signal that ends the process by default and can
// be caught (SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1,
// SIGUSR2, SIGXFSZ, SIGVTALRM, SIGPROF): they remove every registered file and
// then end the process as the signal would have. A signal ignored by whoever
// started zkimg stays ignored. SIGPIPE and SIGXFSZ raised by zkimg's own
// write leave the process running: that write fails with EPIPE or EFBIG, an
// ordinary failure.
void InstallCleanupHandlers();

// Registers the file `name` in the folder open as `folder` (AT_FDCWD for a
// path of the working folder); the slot to unregister it with, or -1 when
// there is no free slot or the name is too long to keep. `folder` must stay
// open while the file is registered.
int RegisterTemporaryFile(int folder, const char* name);
// False when a signal handler took the slot first (the process is ending).
bool UnregisterTemporaryFile(int slot);

// Removes every registered file, as the handlers do (async-signal-safe).
void RemoveTemporaryFiles();

}  // namespace zkimg
