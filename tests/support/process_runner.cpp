/*
 * Starts a program with fork and execve, feeds its input, gathers its output and turns the way it
 * ended into a ProcessResult. RunProcess prepares arguments, environment and pipes before the
 * fork; the child redirects its descriptors, runs the optional setup and execs. A close-on-exec
 * pipe tells the parent how that went: end of file means the program started, a ChildReport says
 * what failed. The parent then drains both outputs against a deadline, kills the child if that
 * does not finish, and reaps it and joins its helper threads before returning.
 */
#include "support/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <thread>

extern char** environ;

namespace test {
namespace {

using Clock = std::chrono::steady_clock;

// What the child tells the parent, through a pipe that closes on exec, when
// the program does not start: one write, well below PIPE_BUF, so it arrives whole.
struct ChildReport {
    enum Kind : int { kCannotStart, kSetupFailed } kind;
    int error;  // errno, 0 when none was kept
    // The text sits in the struct itself because the report crosses the pipe as raw bytes.
    char step[200];
};

// The step that failed in this process, when it is a child being set up.
const char* failedStep = nullptr;
// Kept apart from errno, which later calls in the setup may change before the report is made.
int failedStepError = 0;

// Called between fork and exec, so it works on the stack and allocates nothing.
void Report(int descriptor, ChildReport::Kind kind, int error, const char* step) {
    ChildReport report{kind, error, {}};
    if (step != nullptr) {
        std::size_t length = 0;
        while (step[length] != '\0' && length + 1 < sizeof report.step) ++length;
        // The length stops at 199 of the 200 bytes, so the last one stays zero and ends the text.
        std::memcpy(report.step, step, length);
    }
    (void)!write(descriptor, &report, sizeof report);
}

std::vector<std::string> ChildEnvironment(const ProcessOptions& options) {
    std::vector<std::string> result;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view variable(*entry);
        bool replaced = false;
        for (const auto& [name, value] : options.environment) {
            // The '=' must follow at once, so PATH matches "PATH=/bin" but not "PATHEXT=x", which
            // has 'E' at index 4.
            const bool sameName = variable.size() > name.size() &&
                                  variable.compare(0, name.size(), name) == 0 &&
                                  variable[name.size()] == '=';
            if (sameName) replaced = true;
        }
        if (!replaced) result.emplace_back(variable);
    }
    // Inherited entries of these names were dropped above, so the program does not find an old
    // value ahead of the new one.
    for (const auto& [name, value] : options.environment)
        result.push_back(std::string(name).append("=").append(value));
    return result;
}

// The pointers lead into `texts`, which must outlive them and not change meanwhile. execve finds
// the end of each list by the closing null.
std::vector<char*> PointerList(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

std::string DescribeStatus(int status) {
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        const int signalNumber = WTERMSIG(status);
        return "killed by signal " + std::to_string(signalNumber) + " (" + strsignal(signalNumber) +
               ")";
    }
    return "ended with status " + std::to_string(status);
}

// Reads the child's standard output and error until both close or the
// deadline passes; false on the deadline.
bool Drain(int out, int err, Clock::time_point deadline, ProcessResult& result) {
    // Both pipes are watched together: read one after the other, a child blocked on the full
    // second pipe would never close the first.
    pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    int open = 2;
    char buffer[4096];
    while (open > 0) {
        // Worked out anew on each turn, so steady output or repeated signals cannot stretch the
        // deadline.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Less than a whole millisecond counts as none. Stopping here also keeps a negative
        // timeout, which means no limit, away from poll.
        if (left.count() <= 0) return false;
        const int ready = poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return false;
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, a hang-up included, so bytes still in the pipe are taken
            // before read answers 0.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                // poll skips negative descriptors, so a finished pipe no longer wakes the loop.
                // The descriptor itself is closed by the caller.
                fds[i].fd = -1;
                --open;
                continue;
            }
            (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(got));
        }
    }
    return true;
}

void ClosePipe(int (&ends)[2]) {
    close(ends[0]);
    close(ends[1]);
}

// Writes `bytes` to `descriptor` and closes it, on a thread of its own so a
// child that reads slowly, or not at all, cannot stall the reading of its output.
std::thread FeedInput(int descriptor, const std::string& bytes) {
    // `bytes` is held by reference, so it must stay alive until the thread is joined.
    return std::thread([descriptor, &bytes] {
        std::size_t written = 0;
        while (written < bytes.size()) {
            const ssize_t put = write(descriptor, bytes.data() + written, bytes.size() - written);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) break;  // the child closed its end
            written += static_cast<std::size_t>(put);
        }
        // Closing the write end is what shows the child the end of its input.
        close(descriptor);
    });
}

}  // namespace

// Handing `done` back lets steps be chained with &&, where the first failure stops the chain and
// is the one kept.
bool ChildStep(bool done, const char* step) {
    if (!done) {
        failedStepError = errno;
        failedStep = step;
    }
    return done;
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
    ProcessResult result;
    if (argv.empty()) {
        result.termination = "no program given";
        return result;
    }
    // Everything the child needs is made before fork: after it, the child
    // only redirects, changes folder and starts the program.
    std::vector<std::string> arguments = argv;
    std::vector<std::string> environment = ChildEnvironment(options);
    std::vector<char*> argumentPointers = PointerList(arguments);
    std::vector<char*> environmentPointers = PointerList(environment);
    const std::string workDir = options.workDir.string();

    int inPipe[2] = {-1, -1};
    // The setting holds for the whole process and outlasts this call. A write to a closed pipe
    // then fails with EPIPE, which ends FeedInput's loop.
    if (options.standardInput) {
        // A child that stops reading must not end the test with SIGPIPE.
        signal(SIGPIPE, SIG_IGN);
        // Were the program to inherit the write end, it would hold its own input open and never
        // see it finish.
        if (pipe2(inPipe, O_CLOEXEC) != 0) {
            result.termination = "could not start " + argv[0] + ": " + std::strerror(errno);
            return result;
        }
    }
    int outPipe[2];
    int errPipe[2];
    int execPipe[2];  // carries a ChildReport when the program does not start
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
        result.termination = "could not start " + argv[0] + ": " + std::strerror(errno);
        return result;
    }
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        ClosePipe(outPipe);
        result.termination = "could not start " + argv[0] + ": " + std::strerror(errno);
        return result;
    }
    if (pipe2(execPipe, O_CLOEXEC) != 0) {
        ClosePipe(outPipe);
        ClosePipe(errPipe);
        result.termination = "could not start " + argv[0] + ": " + std::strerror(errno);
        return result;
    }
    const pid_t child = fork();
    if (child == 0) {
        // An ignored signal stays ignored across execve, so the default is put back first.
        signal(SIGPIPE, SIG_DFL);
        const int input = options.standardInput ? inPipe[0] : open("/dev/null", O_RDONLY);
        if (input >= 0) dup2(input, STDIN_FILENO);
        // Copies made by dup2 lose the close-on-exec flag, so they survive execve while the
        // original pipe ends close.
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        if (!workDir.empty() && chdir(workDir.c_str()) != 0) {
            Report(execPipe[1], ChildReport::kCannotStart, errno, nullptr);
            // _exit skips the exit handlers and buffered output copied from the test process,
            // which exit would run and flush a second time.
            _exit(126);
        }
        failedStep = nullptr;
        if (options.inChild && !options.inChild()) {
            // A setup that fails without going through ChildStep has no step or errno to give, so
            // a general text and 0 stand in.
            Report(execPipe[1], ChildReport::kSetupFailed, failedStep ? failedStepError : 0,
                   failedStep ? failedStep : "the setup in the child");
            _exit(kChildSetupFailed);
        }
        // Returns only on failure. There is no PATH search, and a relative path is taken from
        // workDir when one is set.
        execve(argumentPointers[0], argumentPointers.data(), environmentPointers.data());
        Report(execPipe[1], ChildReport::kCannotStart, errno, nullptr);
        _exit(127);
    }
    // The parent must drop its copies of the write ends, or its reads would not reach end of file
    // after the child closes its own.
    close(outPipe[1]);
    close(errPipe[1]);
    close(execPipe[1]);
    if (inPipe[0] >= 0) close(inPipe[0]);
    if (child < 0) {
        const int error = errno;
        if (inPipe[1] >= 0) close(inPipe[1]);
        close(outPipe[0]);
        close(errPipe[0]);
        close(execPipe[0]);
        result.termination = "could not start " + argv[0] + ": " + std::strerror(error);
        return result;
    }

    ChildReport report{};
    ssize_t reported = -1;
    // Waits until the child has either started the program, which gives 0 bytes, or sent its
    // report, which gives the full size.
    while ((reported = read(execPipe[0], &report, sizeof report)) < 0 && errno == EINTR) {
    }
    close(execPipe[0]);
    const bool failedToStart = reported == static_cast<ssize_t>(sizeof report);
    report.step[sizeof report.step - 1] = '\0';
    std::thread feeder;
    // Runs after a failed start too: the write then fails and the thread closes the descriptor.
    if (inPipe[1] >= 0) feeder = FeedInput(inPipe[1], *options.standardInput);
    std::thread watcher;
    if (options.whileRunning && !failedToStart)
        watcher = std::thread(options.whileRunning, static_cast<int>(child));
    // The timeout counts from here, after the setup in the child, not from the fork.
    const bool drained = Drain(outPipe[0], errPipe[0], Clock::now() + options.timeout, result);
    close(outPipe[0]);
    close(errPipe[0]);
    // The kill comes before the join, since a feeder stuck on a full pipe ends only when the
    // reading end closes.
    if (!drained) kill(child, SIGKILL);
    if (feeder.joinable()) feeder.join();
    int status = 0;
    // A child that failed to start is reaped here as well, so it does not stay behind as a zombie.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // whileRunning must return by itself, since this waits for it even when the child is gone.
    if (watcher.joinable()) watcher.join();
    if (failedToStart && report.kind == ChildReport::kSetupFailed) {
        result.setupFailure = report.step;
        if (report.error != 0)
            result.setupFailure += std::string(": ") + std::strerror(report.error);
        // The exit code is passed on although `started` stays false.
        result.exited = WIFEXITED(status);
        result.exitCode = result.exited ? WEXITSTATUS(status) : -1;
        result.termination = "the setup in the child failed: " + result.setupFailure;
        return result;
    }
    // The child's 126 or 127 is not passed on; exitCode stays -1.
    if (failedToStart) {
        result.termination = "could not start " + argv[0] + ": " + std::strerror(report.error);
        return result;
    }
    result.started = true;
    // `exited` stays false and `signal` 0 here, so the SIGKILL sent above does not appear as the
    // program's own end.
    if (!drained) {
        result.termination = "timed out after " + std::to_string(options.timeout.count()) + " s";
        return result;
    }
    result.exited = WIFEXITED(status);
    if (result.exited) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    result.termination = DescribeStatus(status);
    return result;
}

}  // namespace test
