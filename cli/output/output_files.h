// Writing a file so that it appears whole or not at all: the bytes go to a
// temporary file beside the target, which is renamed into place only once it
// is complete and on disk, with the permission bits, owner and group of the
// file it replaces. A failure leaves an existing target as it was.
//
// The temporary files being written are kept where a signal handler can
// reach them, so a run ended by a signal removes them first; those of a run
// that could not (SIGKILL, power loss) carry its process id in their name and
// are removed by a later run into the same folder, unless a live run still
// holds them. The system calls this
// takes are in system.h.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/system.h"
#include "report/errors.h"

namespace zkimg {

class AtomicOutput {
public:
    // Creates the temporary file in the target's folder: `output`, or the
    // file its symbolic links lead to, which is replaced while the links stay.
    // Null with `failure` set when it cannot, when the target exists and the
    // user may not write it ("Permission denied", as cp says), when it is a
    // FIFO, a socket or a device, which the rename would replace, or when a
    // link leads to nothing.
    static std::unique_ptr<AtomicOutput> Begin(const std::string& output, Failure& failure);

    // The temporary file (it exists and is empty), as the user would name it.
    const std::string& TemporaryPath() const { return file_.path; }
    // The path the writer opens to fill it: short whatever the folder's path,
    // so a target near the system's length limit can be written.
    const std::string& WriterPath() const { return file_.writerPath; }

    // Gives the temporary file the replaced target's attributes, syncs and
    // closes it, renames it to the target in one step and syncs the folder.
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
    AtomicOutput(Key, std::string target, sys::TemporaryFile file, int slot,
                 std::optional<sys::FileAttributes> replaced);

private:
    void Discard();
    // Lets go of the slot, and of the folder unless a signal handler still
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

// Removes every registered file when the process is told to end, then lets
// it end as it would have (see sys::OnInterrupt for what that covers).
void InstallCleanupHandlers();

// Registers the file `name` of `folder` (as in sys::TemporaryFile); the slot
// to unregister it with, or -1 when there is no free slot or the name is too
// long to keep. The folder must stay open while the file is registered.
int RegisterTemporaryFile(std::intptr_t folder, const char* name);
// False when a signal handler took the slot first (the process is ending).
bool UnregisterTemporaryFile(int slot);

// Removes every registered file, as the handlers do (async-signal-safe).
void RemoveTemporaryFiles();

}  // namespace zkimg
