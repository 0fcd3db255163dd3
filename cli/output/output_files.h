// Writing a file so that it appears whole or not at all: the bytes go to a
// temporary file beside the target, private to its owner while it is
// written, which is renamed into place only once it is complete and on disk,
// with the permission bits, owner and group of the file it replaces (a new
// file gets 0666 less the file creation mask). A failure leaves an existing
// target as it was.
//
// The temporary files being written are kept where the thread that takes
// the terminating signals can reach them: a run told to end makes no new
// one and renames nothing more, waits for the steps already under way,
// removes them all and ends; those of a run that could not (SIGKILL, power
// loss) carry its process id in their name and are removed by a later run
// into the same folder, unless a live run still holds them. The system calls
// this takes are in system.h.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "basics/failure.h"
#include "platform/files.h"

namespace zkimg {

// Syncs the folders of the outputs committed since the last call, once
// each, so their renames reach the disk: called at the end of a run. Until
// then a crash may lose a rename, which leaves the old file (or none) at the
// target, never a torn one, since each file's data is synced before it is
// renamed.
void SyncOutputFolders();

class AtomicOutput {
public:
    // Creates the temporary file in the target's folder: `output`, or the
    // file its symbolic links lead to, which is replaced while the links stay.
    // Null with `failure` set when it cannot, when the target exists and the
    // user may not write it ("Permission denied", as cp says), when it is a
    // FIFO, a socket or a device, which the rename would replace, when a
    // link leads to nothing, or when the run is ending (OutputsStopped).
    static std::unique_ptr<AtomicOutput> Begin(const std::string& output, Failure& failure);

    // The temporary file (it exists and is empty), as the user would name it.
    const std::string& TemporaryPath() const { return file_.path; }
    // A handle of its own on the temporary file for the writer, which closes
    // it (sys::WriterHandle): no name is opened again, so neither the
    // folder's path nor the file's private mode stands in the way. -1 with
    // `failure` set.
    std::intptr_t WriterHandle(Failure& failure) const;

    // Gives the temporary file the replaced target's attributes, syncs and
    // closes it, and renames it to the target in one step; the folder, which
    // brings the rename to the disk, is synced by SyncOutputFolders.
    // False with `failure` set when any step fails; the temporary file is then
    // removed, and the target is untouched unless the rename happened. With
    // `existed` given, a target that exists is kept: false with *existed set.
    // Nothing is renamed once the run is ending (OutputsStopped).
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
    AtomicOutput(Key, std::string target, sys::TemporaryFile file, int slot,
                 std::optional<sys::FileAttributes> replaced);

private:
    void Discard();
    // Lets go of the slot, and of the folder unless the signals' thread still
    // needs it to remove the file (the process is then ending).
    void Unregister();

    std::string target_;
    sys::TemporaryFile file_;
    int slot_;
    std::optional<sys::FileAttributes> replaced_;
    bool done_ = false;
};

// Where a write to `path` lands: `path` itself, or the file its chain of
// symbolic links ends at, each link's relative text read from the link's own
// folder. False with `failure` set when the chain ends at nothing (no file is
// made through a dangling link, as cp makes none) or does not end; `target`
// is then where the chain stopped.
bool FollowLinks(const std::string& path, std::string& target, Failure& failure);

// When the process is told to end (see sys::TakeInterrupts for what that
// covers), stops the outputs (StopOutputs), removes every registered file,
// then lets it end as it would have. Once, in main, before any other thread.
void InstallCleanupHandlers();

// From now on no temporary file is made and none is renamed into place;
// returns once the ones being made or renamed are done.
void StopOutputs();
// True once StopOutputs was called: the run is ending by a signal, and
// what fails from now on fails because of that, so it is not reported.
bool OutputsStopped();
// Waits for the signals' thread to end the process, for a thread that has
// nothing left to do once the outputs are stopped and must print nothing.
[[noreturn]] void WaitForTheEnd();

// Registers the file `name` of `folder` (as in sys::TemporaryFile); the slot
// to unregister it with, or -1 when there is no free slot or the name is too
// long to keep. The folder must stay open while the file is registered.
int RegisterTemporaryFile(std::intptr_t folder, const char* name);
// False when the signals' thread took the slot first (the process is ending).
bool UnregisterTemporaryFile(int slot);

// Removes every registered file, as a run told to end does (async-signal-safe).
void RemoveTemporaryFiles();

}  // namespace zkimg
