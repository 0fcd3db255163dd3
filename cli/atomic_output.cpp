#include "atomic_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "temporary_files.h"
#include "text.h"

namespace zkimg {
namespace {

std::atomic<mode_t> fileCreationMask{022};

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

Failure WriteFailure(const std::string& message) {
    return Failure{"cannot write", E_FAIL, {message}};
}

}  // namespace

void CaptureFileCreationMask() {
    const mode_t mask = umask(022);
    umask(mask);
    fileCreationMask.store(mask);
}

std::unique_ptr<AtomicOutput> AtomicOutput::Begin(const std::string& target, Failure& failure) {
    const std::string folder = FolderOf(target);
    // Hidden, so a glob over the folder does not pick up a file being written.
    std::string pattern = folder + "/." + LastPathComponent(target) + ".zkimg-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int descriptor = mkostemp(name.data(), O_CLOEXEC);
    if (descriptor < 0) {
        failure = WriteFailure("cannot create a temporary file in " + folder + ": " +
                               std::strerror(errno));
        return nullptr;
    }
    std::string temporaryPath(name.data());
    const int slot = RegisterTemporaryFile(temporaryPath.c_str());
    if (slot < 0) {
        unlink(temporaryPath.c_str());
        close(descriptor);
        failure = WriteFailure("the path " + temporaryPath + " is too long");
        return nullptr;
    }
    // mkstemp makes the file private; give it the mode a new file would get.
    fchmod(descriptor, static_cast<mode_t>(0666 & ~fileCreationMask.load()));
    return std::make_unique<AtomicOutput>(Key{}, target, std::move(temporaryPath), descriptor,
                                          slot);
}

AtomicOutput::AtomicOutput(Key, std::string target, std::string temporaryPath, int descriptor,
                           int slot)
    : target_(std::move(target)),
      temporaryPath_(std::move(temporaryPath)),
      descriptor_(descriptor),
      slot_(slot) {}

AtomicOutput::~AtomicOutput() {
    if (!done_) Discard();
}

void AtomicOutput::Discard() {
    unlink(temporaryPath_.c_str());
    UnregisterTemporaryFile(slot_);
    if (descriptor_ >= 0) close(descriptor_);
    descriptor_ = -1;
    done_ = true;
}

bool AtomicOutput::Commit(Failure& failure) {
    if (done_) {
        failure = WriteFailure("the output " + target_ + " was already finished");
        return false;
    }
    // The writer wrote through its own handle on the same file; this one sees its data.
    if (fsync(descriptor_) != 0) {
        failure = WriteFailure("cannot sync " + temporaryPath_ + ": " + std::strerror(errno));
        Discard();
        return false;
    }
    if (std::rename(temporaryPath_.c_str(), target_.c_str()) != 0) {
        failure = WriteFailure("cannot rename " + temporaryPath_ + " to " + target_ + ": " +
                               std::strerror(errno));
        Discard();
        return false;
    }
    // Renamed first and unregistered after: an interrupt in between finds no
    // file at the temporary path and removes nothing.
    UnregisterTemporaryFile(slot_);
    close(descriptor_);
    descriptor_ = -1;
    done_ = true;
    // The rename reaches the disk with the folder. Some file systems cannot
    // sync a folder; the file itself is already safe then.
    const int folder = open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return true;
}

}  // namespace zkimg
