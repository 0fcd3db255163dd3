// Output appears whole or not at all; an existing file survives a failure,
// and an interrupted run leaves no temporary file behind.
#include "output/output_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <vector>

#include "platform/files.h"
#include "report/errors.h"
#include "support/scratch_folder.h"

namespace {

using test::ReadTextFile;
using test::ScratchFolder;
using test::WriteTextFile;
using zkimg::AtomicOutput;

// Begins the output of folder/out.png and writes `text` to its temporary
// file, not yet committed; null when Begin fails.
std::unique_ptr<AtomicOutput> BeginWithText(const ScratchFolder& folder, const std::string& text,
                                            zkimg::Failure& failure) {
    // Begin reports failure by returning null and filling `failure`, so the text is written only
    // once there is an output. It goes to the temporary path by name, the way a codec that is
    // given a path would write it.
    auto output = AtomicOutput::Begin((folder / "out.png").string(), failure);
    if (output) WriteTextFile(output->TemporaryPath(), text);
    return output;
}

TEST(AtomicOutput, CommitPutsTheWholeFileInPlaceAndNothingElse) {
    ScratchFolder folder;
    zkimg::Failure failure;
    auto output = BeginWithText(folder, "new picture", failure);
    ASSERT_TRUE(output) << zkimg::DescribeFailure(failure);
    // A rename swaps a file in as one step only within one file system, so the temporary file has
    // to be in the same folder as its target.
    EXPECT_EQ(std::filesystem::path(output->TemporaryPath()).parent_path(), folder.Path());
    EXPECT_FALSE(std::filesystem::exists(folder / "out.png"));  // not before the commit
    ASSERT_TRUE(output->Commit(failure)) << zkimg::DescribeFailure(failure);
    // Destroying the output after a commit must leave the new file alone, so the folder is listed
    // only after this.
    output.reset();
    EXPECT_EQ(ReadTextFile(folder / "out.png"), "new picture");
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"out.png"});
}

std::size_t OpenDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// Outputs in many folders, a few in each: every one is in place at once,
// the folders kept for their sync are bounded while the run goes on, and
// once SyncOutputFolders has synced them no handle of theirs stays open.
TEST(AtomicOutput, FoldersAreSyncedOnceAtTheEndAndLetGo) {
    if (!std::filesystem::is_directory("/proc/self/fd"))
        GTEST_SKIP() << "listing the open descriptors: no /proc/self/fd";
    ScratchFolder folder;
    zkimg::SyncOutputFolders();  // nothing left from other tests
    const std::size_t before = OpenDescriptors();
    std::size_t most = before;
    for (int f = 0; f < 150; ++f) {
        const auto sub = folder / std::to_string(f);
        std::filesystem::create_directory(sub);
        for (int n = 0; n < 3; ++n) {
            zkimg::Failure failure;
            const auto target = sub / (std::to_string(n) + ".png");
            auto output = AtomicOutput::Begin(target.string(), failure);
            ASSERT_TRUE(output) << zkimg::DescribeFailure(failure);
            WriteTextFile(output->TemporaryPath(), target.filename().string());
            ASSERT_TRUE(output->Commit(failure)) << zkimg::DescribeFailure(failure);
            output.reset();
            EXPECT_EQ(ReadTextFile(target), target.filename().string());
            most = std::max(most, OpenDescriptors());
        }
    }
    EXPECT_LE(most, before + 64);
    zkimg::SyncOutputFolders();
    EXPECT_EQ(OpenDescriptors(), before);
    for (int f = 0; f < 150; ++f) {
        const auto sub = folder / std::to_string(f);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(sub),
                                std::filesystem::directory_iterator()),
                  3);  // no temporary file left
    }
}

// An existing file is replaced only by a commit; an output abandoned before
// it (a conversion that failed) leaves the file byte for byte. Neither leaves
// a temporary file.
TEST(AtomicOutput, ExistingFileIsReplacedOnlyByACommit) {
    // The old text is longer on purpose: a commit that wrote over the file in place without
    // cutting it would leave the old tail behind "new".
    const std::string old = "old picture, longer than the new one";
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "committed" : "abandoned");
        ScratchFolder folder;
        WriteTextFile(folder / "out.png", old);
        zkimg::Failure failure;
        auto output = BeginWithText(folder, "new", failure);
        ASSERT_TRUE(output) << zkimg::DescribeFailure(failure);
        if (commit) {
            ASSERT_TRUE(output->Commit(failure)) << zkimg::DescribeFailure(failure);
        }
        // Without a commit, destroying the output is what abandons it, so the temporary file need
        // only be gone from here on.
        output.reset();
        EXPECT_EQ(ReadTextFile(folder / "out.png"), commit ? "new" : old);
        EXPECT_EQ(folder.Entries(), std::vector<std::string>{"out.png"});
    }
}

TEST(AtomicOutput, FolderThatDoesNotExistIsAFailureThatSaysWhere) {
    ScratchFolder folder;
    zkimg::Failure failure;
    // The failure comes from Begin, before any picture is encoded, and its one message has to name
    // the absent folder as well as the system's reason.
    EXPECT_FALSE(AtomicOutput::Begin((folder / "absent" / "out.png").string(), failure));
    ASSERT_EQ(failure.messages.size(), 1u);
    EXPECT_NE(failure.messages[0].find((folder / "absent").string()), std::string::npos)
        << failure.messages[0];
    EXPECT_NE(failure.messages[0].find("No such file or directory"), std::string::npos);
}

// A FIFO or a socket in the target's place (or a link to one) is refused
// and left where it is: the rename would replace it by a file, and a reader
// waiting on it would get nothing while the conversion reported success.
TEST(AtomicOutput, TargetThatIsNotAFileIsRefusedAndKept) {
    const auto makeFifo = [](const std::filesystem::path& path) {
        return mkfifo(path.c_str(), 0600) == 0;
    };
    const auto makeSocket = [](const std::filesystem::path& path) {
        const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address starts zeroed and at most one byte less than its size is copied, so the path
        // in it stays terminated.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        const bool bound =
            listening >= 0 &&
            bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        // Closing the descriptor leaves the name that bind made in the folder, so Begin still
        // meets a socket there.
        if (listening >= 0) close(listening);
        return bound;
    };
    const struct {
        const char* name;
        std::function<bool(const std::filesystem::path&)> make;
        bool throughLink;
        const char* kind;
    } cases[] = {
        {"FIFO", makeFifo, false, "(a FIFO)"},
        {"socket", makeSocket, false, "(a socket)"},
        {"link to a FIFO", makeFifo, true, "(a FIFO)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        // With a link, the FIFO is called "node" and out.png only leads to it; otherwise the node
        // is the target itself.
        const auto node = folder / (c.throughLink ? "node" : "out.png");
        ASSERT_TRUE(c.make(node));
        if (c.throughLink) std::filesystem::create_symlink(node, folder / "out.png");
        // Taken once the node and link exist, so the later comparison shows both a lost entry and
        // a temporary file left over.
        const auto before = folder.Entries();
        zkimg::Failure failure;
        EXPECT_FALSE(AtomicOutput::Begin((folder / "out.png").string(), failure));
        ASSERT_EQ(failure.messages.size(), 1u);
        // For a link the kind named is that of the file it leads to, so "link to a FIFO" also
        // expects "not a regular file (a FIFO)".
        EXPECT_NE(failure.messages[0].find("not a regular file " + std::string(c.kind)),
                  std::string::npos)
            << failure.messages[0];
        EXPECT_EQ(folder.Entries(), before);
        EXPECT_FALSE(std::filesystem::is_regular_file(node));
    }
}

TEST(AtomicOutput, RenameOntoAFolderFailsAndCleansUp) {
    ScratchFolder folder;
    std::filesystem::create_directory(folder / "out.png");
    zkimg::Failure failure;
    auto output = BeginWithText(folder, "picture", failure);
    ASSERT_TRUE(output);
    // Begin accepts a folder in the target's place, so the refusal comes from the rename. The
    // output is still alive when the folder is listed below, so the failed Commit itself must have
    // removed the temporary file.
    EXPECT_FALSE(output->Commit(failure));
    EXPECT_NE(failure.messages.at(0).find("cannot rename"), std::string::npos);
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"out.png"});
    EXPECT_TRUE(std::filesystem::is_directory(folder / "out.png"));
}

TEST(AtomicOutput, NewFileGetsTheModeTheFileCreationMaskAllows) {
    ScratchFolder folder;
    const mode_t previous = umask(027);
    // The mask is captured again after each change, here and after it is restored, so that the
    // captured value agrees with the process's own.
    zkimg::sys::CaptureFileCreationMask();
    zkimg::Failure failure;
    auto output = AtomicOutput::Begin((folder / "out.png").string(), failure);
    ASSERT_TRUE(output);
    const bool committed = output->Commit(failure);
    umask(previous);
    zkimg::sys::CaptureFileCreationMask();
    // Checked only after the old mask is back, so a failed commit does not pass 027 on to later
    // tests.
    ASSERT_TRUE(committed);
    struct stat status {};
    ASSERT_EQ(stat((folder / "out.png").c_str(), &status), 0);
    // A new file's usual 0666 without the bits of 027 is 0640.
    EXPECT_EQ(status.st_mode & 0777, 0640u);
}

TEST(TemporaryFiles, UnregisteredFileIsNotRemoved) {
    ScratchFolder folder;
    const auto kept = folder / "kept";
    WriteTextFile(kept, "x");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        zkimg::InstallCleanupHandlers();
        const int slot = zkimg::RegisterTemporaryFile(-1, kept.c_str());
        zkimg::UnregisterTemporaryFile(slot);
        // To the process, as a user's kill sends it: the signals' own thread takes it.
        kill(getpid(), SIGTERM);
        sleep(20);
        _exit(11);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(std::filesystem::exists(kept));
}

}  // namespace
