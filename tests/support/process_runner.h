// Runs a program as a child process, as a user would from a shell but with
// no shell involved, and collects what it said.
//
//   test::ProcessResult run = test::RunProcess({"/usr/bin/python3", "-c", "print(1)"});
//   EXPECT_EQ(run.exitCode, 0) << run.termination << "\n" << run.err;
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test {

struct ProcessResult {
    bool started = false;  // false: the program could not be run at all
    bool exited = false;   // it ended by itself: exitCode holds
    int exitCode = -1;
    int signal = 0;  // the signal that ended it, if one did
    // "exit 1", "killed by signal 11 (Segmentation fault)", "timed out after
    // 120 s", "could not start ...: ...".
    std::string termination;
    std::string out;
    std::string err;
    // When the child's setup (ProcessOptions::inChild) failed: the step and
    // the system's reason, "unshare(CLONE_NEWNS): Operation not permitted";
    // the program was not started. Empty otherwise.
    std::string setupFailure;
};

struct ProcessOptions {
    // Variables set (or replaced) in the child's environment; the rest is inherited.
    std::vector<std::pair<std::string, std::string>> environment;
    std::filesystem::path workDir;  // empty: the test's own
    // Run in the child just before the program starts (limits, descriptors,
    // user); false ends the child with kChildSetupFailed instead, and the
    // step that ChildStep last saw fail reaches the parent as setupFailure.
    // It runs between fork and exec: no allocation, no locks.
    std::function<bool()> inChild;
    // Run on a thread of the caller while the program runs, with its process id.
    std::function<void(int)> whileRunning;
    // A child still running then is killed, so a hang fails its test instead
    // of stalling the suite.
    std::chrono::seconds timeout{60};
    // Fed to standard input through a pipe, which is then closed; without it
    // standard input is /dev/null.
    std::optional<std::string> standardInput = std::nullopt;
};

// The exit code of a child whose inChild said no, so a test can skip.
inline constexpr int kChildSetupFailed = 125;

// In inChild, one setup step: returns `done`, and when it is false keeps
// `step` (a text that outlives the call, such as a literal) and errno for the
// parent's setupFailure.
//   return test::ChildStep(setgid(65534) == 0, "setgid(65534)") && ...;
bool ChildStep(bool done, const char* step);

// argv[0] is the program's path. The child starts with SIGPIPE's default
// action, whatever the test process does with it.
ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

}  // namespace test
