// zkimg through the built binary, as a hostile or unlucky user meets it:
// files that claim too much, inputs that are not files, signals, outputs that
// belong to someone, output that cannot be written, odd names.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "png_files.h"
#include "run_zkimg.h"
#include "support/tga_builder.h"

namespace {

using zkimg_test::RunZkimg;
using Bytes = std::vector<unsigned char>;

class ZkimgHostile : public ::testing::Test {
protected:
    // A UNIX socket bound at `name`; nothing listens on it.
    std::string Socket(const std::string& name) {
        std::string path = folder_.File(name);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        EXPECT_LT(path.size(), sizeof address.sun_path);
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        const int descriptor = socket(AF_UNIX, SOCK_STREAM, 0);
        EXPECT_EQ(bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        close(descriptor);
        return path;
    }
    std::string Fifo(const std::string& name) {
        EXPECT_EQ(mkfifo(folder_.File(name).c_str(), 0600), 0);
        return folder_.File(name);
    }
    std::string Link(const std::string& name, const std::string& target) {
        std::filesystem::create_symlink(target, folder_ / name);
        return folder_.File(name);
    }
    test::ScratchFolder folder_;
};

// An RGB PNG of noise, which does not compress: about 3 x width x width bytes.
std::string NoisePng(const std::filesystem::path& path, std::uint32_t width) {
    zkimg_test::RawPng png{width, width, PNG_COLOR_TYPE_RGB, 8, false, {}, {}, {}};
    std::uint32_t state = 12345;
    for (std::uint32_t y = 0; y < width; ++y) {
        std::vector<std::uint8_t> row(3 * width);
        for (auto& byte : row) {
            state = state * 1103515245u + 12345u;
            byte = static_cast<std::uint8_t>(state >> 24);
        }
        png.rows.push_back(row);
    }
    zkimg_test::WriteRawPng(path, png);
    return path.string();
}

// Refused from the header, before libpng allocates rows for the claimed width:
// the file that ends right after its header gets the same answer.
TEST_F(ZkimgHostile, PngClaimingAHugeSizeIsRefusedFromItsHeader) {
    const struct {
        const char* name;
        std::uint32_t width;
        int colorType;
        bool headerOnly;
        const char* refusal;
    } cases[] = {
        {"rgb.png", 2147483647, PNG_COLOR_TYPE_RGB, false,
         "image of 2147483647 x 1 pixels of 3 bytes needs 6442450941 bytes"},
        {"rgba.png", 400000000, PNG_COLOR_TYPE_RGB_ALPHA, false,
         "image of 400000000 x 1 pixels of 4 bytes needs 1600000000 bytes"},
        {"header-only.png", 2147483647, PNG_COLOR_TYPE_RGB, true,
         "image of 2147483647 x 1 pixels of 3 bytes needs 6442450941 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = folder_.Write(
            c.name, zkimg_test::PngClaimingSize(c.width, 1, c.colorType, c.headerOnly));
        const auto result = RunZkimg({"convert", in, folder_.File("out.tga")});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, "zkimg: " + in + ": cannot load: " + c.refusal +
                                  ", more than the image byte limit of 1073741824 bytes "
                                  "(E_INVALIDARG 0x80070057)\n");
        EXPECT_FALSE(std::filesystem::exists(folder_ / "out.tga"));
    }
}

// Nothing is opened that could block or act: a FIFO without a writer would
// hang the run forever.
TEST_F(ZkimgHostile, InputThatIsNotARegularFileIsRefusedAtOnce) {
    std::filesystem::create_directory(folder_ / "folder.png");
    const struct {
        std::string path;
        const char* kind;
    } cases[] = {
        {Fifo("fifo.tga"), "a FIFO"},
        {Fifo("fifo.png"), "a FIFO"},
        {Socket("socket.tga"), "a socket"},
        {folder_.File("folder.png"), "a folder"},
        {Link("fifo-link.tga", folder_.File("fifo.tga")), "a FIFO"},
        {Link("null.tga", "/dev/null"), "a character device"},
        {Link("null.png", "/dev/null"), "a character device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string reason = "cannot open " + c.path + ": not a regular file (" + c.kind +
                                   ") (ZK_E_FILEREAD 0x8006000E)\n";
        const auto converted = RunZkimg({"convert", c.path, folder_.File("out.pam")});
        EXPECT_EQ(converted.exitCode, 1);
        EXPECT_EQ(converted.err, "zkimg: " + c.path + ": cannot load: " + reason);
        const auto info = RunZkimg({"info", c.path});
        EXPECT_EQ(info.exitCode, 1);
        EXPECT_EQ(info.err, "zkimg: " + c.path + ": cannot read the image information: " + reason);
    }
    EXPECT_FALSE(std::filesystem::exists(folder_ / "out.pam"));
}

TEST_F(ZkimgHostile, BatchWithAFifoAmongGoodFilesConvertsTheGoodOnes) {
    const std::string first = folder_.Write("a.tga", zkimg_test::SmallTga());
    const std::string fifo = Fifo("b.tga");
    const std::string last = folder_.Write("c.tga", zkimg_test::SmallTga());
    const auto result = RunZkimg(
        {"convert", "-o", folder_.File("out"), "--to", "png", "-j", "2", first, fifo, last});
    EXPECT_EQ(result.exitCode, 1);
    const auto lines = zkimg_test::ErrorLines(result.err);
    ASSERT_EQ(lines.size(), 2u) << result.err;  // the FIFO, and the summary
    EXPECT_NE(lines[0].find("not a regular file (a FIFO)"), std::string::npos) << result.err;
    EXPECT_EQ(lines[1].rfind("zkimg: 2 converted, 1 failed, ", 0), 0u) << result.err;
    EXPECT_TRUE(std::filesystem::exists(folder_ / "out" / "a.png"));
    EXPECT_TRUE(std::filesystem::exists(folder_ / "out" / "c.png"));
    EXPECT_FALSE(std::filesystem::exists(folder_ / "out" / "b.png"));
}

// zkimg is held in the middle of writing out.stall by a module that never
// finishes its Save; each signal that would end it removes the temporary
// file first, then ends it as the signal would have.
TEST_F(ZkimgHostile, TerminatingSignalRemovesTheTemporaryFileAndEndsTheRunByThatSignal) {
    const std::string in = NoisePng(folder_ / "in.png", 8);
    for (const int signalNumber : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1,
                                   SIGUSR2, SIGXFSZ, SIGVTALRM, SIGPROF}) {
        SCOPED_TRACE(strsignal(signalNumber));
        zkimg_test::RunOptions options;
        options.environment = {{"ZK_MODULE_PATH", ZK_STALLING_MODULE_DIR}};
        options.inChild = [] {
            const rlimit noCore{0, 0};  // SIGQUIT would dump one
            return setrlimit(RLIMIT_CORE, &noCore) == 0;
        };
        bool sawItWriting = false;
        options.whileRunning = [&](int pid) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (std::chrono::steady_clock::now() < deadline) {
                for (const auto& entry : std::filesystem::directory_iterator(folder_.Path())) {
                    std::error_code ignored;
                    if (entry.path().filename().string().rfind(".out.stall.zkimg-", 0) == 0 &&
                        entry.file_size(ignored) > 0)
                        sawItWriting = true;
                }
                if (sawItWriting) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            kill(pid, sawItWriting ? signalNumber : SIGKILL);
        };
        const auto result = RunZkimg({"convert", in, folder_.File("out.stall")}, options);
        EXPECT_TRUE(sawItWriting) << result.err;
        EXPECT_EQ(result.signal, signalNumber) << result.termination << "\n" << result.err;
        EXPECT_EQ(folder_.Entries(), std::vector<std::string>{"in.png"});
    }
}

// Whatever standard output is, what could not be printed is said, as the
// standard tools say it.
TEST_F(ZkimgHostile, StandardOutputThatCannotBeWrittenIsAWriteError) {
    const std::string file = folder_.Write("a.tga", zkimg_test::SmallTga());
    const struct {
        const char* name;
        std::function<bool()> makeStandardOutput;
        const char* reason;
    } outputs[] = {
        {"/dev/full",
         [] {
             const int full = open("/dev/full", O_WRONLY);
             return full >= 0 && dup2(full, STDOUT_FILENO) == STDOUT_FILENO;
         },
         "No space left on device"},
        {"closed", [] { return close(STDOUT_FILENO) == 0; }, "Bad file descriptor"},
        {"closed pipe",
         [] {
             int ends[2];
             return pipe(ends) == 0 && close(ends[0]) == 0 &&
                    dup2(ends[1], STDOUT_FILENO) == STDOUT_FILENO;
         },
         "Broken pipe"},
    };
    const std::vector<std::vector<std::string>> jobs = {
        {"info", file}, {"info", "--json", file}, {"modules"}, {"--help"}};
    for (const auto& output : outputs) {
        for (const auto& job : jobs) {
            SCOPED_TRACE(std::string(output.name) + ": " + job[0] + " " + job.back());
            zkimg_test::RunOptions options;
            options.inChild = output.makeStandardOutput;
            const auto result = RunZkimg(job, options);
            EXPECT_EQ(result.exitCode, 1) << result.termination;
            EXPECT_EQ(result.err, std::string("zkimg: write error: ") + output.reason + "\n");
        }
    }
}

// In the child: writes `text` to the file at `path`, as the user namespace's
// maps are written (no allocation).
bool WriteSmallFile(const char* path, const char* text) {
    const int descriptor = open(path, O_WRONLY | O_CLOEXEC);
    if (descriptor < 0) return false;
    const auto length = static_cast<ssize_t>(std::strlen(text));
    const bool written = write(descriptor, text, static_cast<std::size_t>(length)) == length;
    const int error = errno;
    close(descriptor);
    errno = error;
    return written;
}

// In the child: "id id 1", the map of one user or group to itself.
void MapOfOne(unsigned id, char (&map)[64]) {
    char digits[16];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + id % 10);
        id /= 10;
    } while (id != 0);
    std::size_t at = 0;
    for (int round = 0; round < 2; ++round) {
        for (int i = count - 1; i >= 0; --i) map[at++] = digits[i];
        map[at++] = ' ';
    }
    map[at++] = '1';
    map[at] = '\0';
}

// In the child: a mount namespace of its own, whose mounts nobody else sees.
// Root makes one; an ordinary user makes a user namespace with it, in which
// it is still itself (its own user and group mapped to themselves) but may
// mount. Each step that fails is kept for the parent's skip.
bool OwnMountNamespace() {
    const uid_t user = getuid();
    const gid_t group = getgid();
    if (unshare(CLONE_NEWNS) != 0) {
        char users[64], groups[64];
        MapOfOne(user, users);
        MapOfOne(group, groups);
        if (!test::ChildStep(unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0,
                             "unshare(CLONE_NEWUSER | CLONE_NEWNS), after unshare(CLONE_NEWNS)") ||
            !test::ChildStep(WriteSmallFile("/proc/self/setgroups", "deny"),
                             "write deny to /proc/self/setgroups") ||
            !test::ChildStep(WriteSmallFile("/proc/self/uid_map", users),
                             "write /proc/self/uid_map") ||
            !test::ChildStep(WriteSmallFile("/proc/self/gid_map", groups),
                             "write /proc/self/gid_map"))
            return false;
    }
    return test::ChildStep(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0,
                           "mount(/, MS_REC | MS_PRIVATE)");
}

// A write that fails (the file size limit, a full disk) says why, whichever
// format's writer met it; an existing output is left as it was, and no
// temporary file is left behind. SIGXFSZ from the size limit does not end
// the run: the write fails with EFBIG like any other.
TEST_F(ZkimgHostile, WriteThatFailsSaysWhyForEveryOutputFormat) {
    const std::string in = NoisePng(folder_ / "noise.png", 200);  // about 120 kB of pixels
    const Bytes precious = {'o', 'l', 'd'};
    // The module's stream may meet the failure in Save or when it closes.
    const auto saysWhy = [](const std::string& err, const std::string& out, const char* reason) {
        return err.rfind("zkimg: " + out + ": cannot ", 0) == 0 &&
               err.find('\n') == err.size() - 1 && err.size() > std::strlen(reason) &&
               err.find(std::string(": ") + reason + " (E_FAIL 0x80004005)\n") != std::string::npos;
    };
    const char* const formats[] = {"out.tga", "out.png", "out.pam"};
    for (const char* format : formats) {
        SCOPED_TRACE(format);
        test::ScratchFolder target;
        const std::string out = (target / format).string();
        test::WriteFileBytes(out, precious);
        zkimg_test::RunOptions options;
        options.inChild = [] {
            const rlimit fileSize{64 * 1024, 64 * 1024};
            return setrlimit(RLIMIT_FSIZE, &fileSize) == 0;
        };
        const auto result = RunZkimg({"convert", in, out}, options);
        EXPECT_EQ(result.exitCode, 1) << result.termination;
        EXPECT_TRUE(saysWhy(result.err, out, "File too large")) << result.err;
        EXPECT_EQ(test::ReadFileBytes(out), precious);
        EXPECT_EQ(target.Entries(), std::vector<std::string>{format});
    }
    for (const char* format : formats) {
        SCOPED_TRACE(format);
        test::ScratchFolder target;
        const std::string out = (target / format).string();
        // A small file system of the child's own, gone when it ends.
        zkimg_test::RunOptions options;
        options.inChild = [&target] {
            return OwnMountNamespace() && test::ChildStep(mount("tmpfs", target.Path().c_str(),
                                                                "tmpfs", 0, "size=64k") == 0,
                                                          "mount a tmpfs of 64 KiB");
        };
        const auto result = RunZkimg({"convert", in, out}, options);
        if (!result.setupFailure.empty())
            GTEST_SKIP() << "cannot mount a small file system here: " << result.setupFailure;
        EXPECT_EQ(result.exitCode, 1) << result.termination;
        EXPECT_TRUE(saysWhy(result.err, out, "No space left on device")) << result.err;
    }
}

// The module folders zkimg was built to be installed with.
std::vector<std::string> InstalledModuleFolders() {
    std::vector<std::string> folders;
    const std::string list = ZKIMG_INSTALLED_MODULE_DIRS;
    for (std::size_t start = 0; start <= list.size();) {
        const auto end = std::min(list.find(':', start), list.size());
        folders.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return folders;
}

// In the child: a mount namespace of its own (as root or as a user's) with
// an empty /proc, as in a chroot; with `mountAt`, also a file system of its
// own there, in which `folder` is made and the built module folder is put.
bool HideProc(const char* mountAt = nullptr, const char* folder = nullptr) {
    if (!OwnMountNamespace() ||
        !test::ChildStep(mount("tmpfs", "/proc", "tmpfs", 0, "size=4k") == 0,
                         "mount a tmpfs on /proc"))
        return false;
    if (mountAt == nullptr) return true;
    if (!test::ChildStep(mount("tmpfs", mountAt, "tmpfs", 0, "size=64k") == 0,
                         "mount a tmpfs where the module is installed"))
        return false;
    // Each folder below the file system's top, made one by one (no allocation in the child).
    char path[4096];
    const std::size_t length = std::strlen(folder);
    if (!test::ChildStep(length < sizeof path, "the module folder's path fits")) return false;
    for (std::size_t i = std::strlen(mountAt) + 1; i <= length; ++i) {
        if (folder[i] != '/' && folder[i] != '\0') continue;
        std::memcpy(path, folder, i);
        path[i] = '\0';
        if (!test::ChildStep(mkdir(path, 0755) == 0 || errno == EEXIST, "make the module folder"))
            return false;
    }
    return test::ChildStep(mount(ZK_MODULE_DIR_BUILT, folder, nullptr, MS_BIND, nullptr) == 0,
                           "bind the built module folder where it is installed");
}

// Without /proc (a chroot, some containers) zkimg cannot tell its own folder
// and searches the module folder it was installed with. A run that needs a
// module and finds none names every folder it searched, and is no usage
// error: the command line was right.
TEST_F(ZkimgHostile, WithoutProcTheInstalledModuleFolderIsSearchedAndNamed) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' runtime reads its options and threads in /proc";
#endif
    const std::string in = folder_.Write("a.tga", zkimg_test::SmallTga());
    std::filesystem::create_directory(folder_ / "empty");
    std::string searched = "no modules found in " + folder_.File("empty");
    for (const std::string& folder : InstalledModuleFolders()) {
        if (std::filesystem::exists(folder)) GTEST_SKIP() << "zkimg is installed in " << folder;
        searched += ", " + folder;
    }
    zkimg_test::RunOptions options;
    options.environment = {{"ZK_MODULE_PATH", folder_.File("empty")}};
    options.inChild = [] { return HideProc(); };
    const struct {
        std::vector<std::string> arguments;
        std::string error;
    } cases[] = {
        {{"convert", in, folder_.File("a.png")},
         "zkimg: " + in + ": no module reads .tga files; " + searched +
             " (E_NOINTERFACE 0x80004002)"},
        {{"info", in},
         "zkimg: " + in + ": no module reads .tga files; " + searched +
             " (E_NOINTERFACE 0x80004002)"},
        {{"modules"}, "zkimg: " + searched},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        const auto result = RunZkimg(c.arguments, options);
        if (!result.setupFailure.empty())
            GTEST_SKIP() << "cannot hide /proc here: " << result.setupFailure;
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_EQ(result.err, c.error + "\n");  // no usage line
    }
    EXPECT_FALSE(std::filesystem::exists(folder_ / "a.png"));
    // A walk, which takes only the files a module reads, says so before it finds next to nothing.
    const auto walk = RunZkimg({"info", "-r", folder_.Path().string()}, options);
    const auto lines = zkimg_test::ErrorLines(walk.err);
    ASSERT_FALSE(lines.empty()) << walk.err;
    EXPECT_EQ(lines.front(), "zkimg: warning: " + searched + "; the walk takes only PNG files");

    // With the module where it would be installed, the same run converts.
    const std::filesystem::path installed = InstalledModuleFolders().front();
    std::filesystem::path mountAt = installed;
    while (!std::filesystem::exists(mountAt)) mountAt = mountAt.parent_path();
    if (mountAt == mountAt.root_path() || mountAt == "/usr")
        GTEST_SKIP() << "no folder of its own to put a module in " << installed;
    const std::string top = mountAt.string(), module = installed.string();
    options.inChild = [&] { return HideProc(top.c_str(), module.c_str()); };
    const auto result = RunZkimg({"convert", in, folder_.File("a.png")}, options);
    if (!result.setupFailure.empty())
        GTEST_SKIP() << "cannot put a module where it is installed: " << result.setupFailure;
    EXPECT_EQ(result.exitCode, 0) << result.termination << "\n" << result.err;
    EXPECT_TRUE(std::filesystem::exists(folder_ / "a.png"));
}

// Leftovers of a run that could not clean up are removed by the next run
// into the folder: only zkimg's, only of a process that is gone, only once
// they are a minute old, and never while a live run holds the file's lock:
// its process id may mean nothing here (another PID namespace, another
// machine sharing the folder), as the gone one in the name of the held file.
TEST_F(ZkimgHostile, LeftoversOfADeadRunAreRemovedByTheNextRunIntoTheFolder) {
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    waitpid(gone, nullptr, 0);
    const std::string dead = std::to_string(gone);
    const std::string alive = std::to_string(getpid());
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(2);
    const struct {
        std::string name;
        bool old;
        bool held;  // locked by a live writer, this test
        bool removed;
    } files[] = {
        {".out.png.zkimg-" + dead + "-Ab3dE9", true, false, true},
        {".other.tga.zkimg-" + dead + "-x0x0x0", true, false, true},
        {".young.png.zkimg-" + dead + "-Ab3dE9", false, false, false},
        {".running.png.zkimg-" + alive + "-Ab3dE9", true, false, false},
        {".held.png.zkimg-" + dead + "-Ab3dE9", true, true, false},
        {"visible.png.zkimg-" + dead + "-Ab3dE9", true, false, false},
        {".out.png.zkimg-" + dead + "-short", true, false, false},
    };
    std::vector<int> locks;
    for (const auto& file : files) {
        folder_.Write(file.name, {1, 2, 3});
        if (file.old) std::filesystem::last_write_time(folder_ / file.name, old);
        if (!file.held) continue;
        // As a writer holds its temporary file while it lives.
        const int descriptor = open(folder_.File(file.name).c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(descriptor, 0);
        locks.push_back(descriptor);
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        if (fcntl(descriptor, F_OFD_SETLK, &whole) != 0) {
            for (const int lock : locks) close(lock);
            GTEST_SKIP() << "no open-file-description locks here: " << std::strerror(errno);
        }
    }
    const std::string in = folder_.Write("in.tga", zkimg_test::SmallTga());
    const auto result = RunZkimg({"convert", in, folder_.File("out.png")});
    for (const int lock : locks) close(lock);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    for (const auto& file : files)
        EXPECT_EQ(std::filesystem::exists(folder_ / file.name), !file.removed) << file.name;
}

mode_t ModeOf(const std::filesystem::path& path) {
    struct stat status {};
    stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

// Replacing a file keeps what it had: its permission bits, and its owner
// and group as far as the user may set them (root may set any). A new file
// gets the mode the file creation mask allows.
TEST_F(ZkimgHostile, ReplacedOutputKeepsItsModeOwnerAndGroup) {
    const std::string in = folder_.Write("in.tga", zkimg_test::SmallTga());
    const struct {
        const char* name;
        std::optional<mode_t> existing;  // none: a new file
        mode_t expected;
    } cases[] = {
        {"private.png", 0600, 0600},
        {"group.pam", 0640, 0640},
        {"open.tga", 0666, 0666},
        {"new.png", std::nullopt, 0640},  // under umask 027
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.existing) {
            folder_.Write(c.name, {'o', 'l', 'd'});
            ASSERT_EQ(chmod(folder_.File(c.name).c_str(), *c.existing), 0);
        }
        zkimg_test::RunOptions options;
        options.inChild = [] {
            umask(027);
            return true;
        };
        const auto result = RunZkimg({"convert", in, folder_.File(c.name)}, options);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(ModeOf(folder_ / c.name), c.expected);
        EXPECT_NE(test::ReadFileBytes(folder_ / c.name), (Bytes{'o', 'l', 'd'}));
    }
    if (geteuid() != 0) return;  // only root may give a file away
    const std::string theirs = folder_.Write("theirs.png", {'o', 'l', 'd'});
    // Root of a user namespace may give a file only to the users it maps.
    if (chown(theirs.c_str(), 12345, 23456) != 0)
        GTEST_SKIP() << "cannot give a file to user 12345: " << std::strerror(errno);
    ASSERT_EQ(chmod(theirs.c_str(), 02640), 0);
    const auto result = RunZkimg({"convert", in, theirs});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    struct stat status {};
    ASSERT_EQ(stat(theirs.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 12345u);
    EXPECT_EQ(status.st_gid, 23456u);
    EXPECT_EQ(status.st_mode & 07777, 02640u);
}

// A copy of the built zkimg, its core library and the module, laid out as
// they are built (bin/, lib/, lib/zk/modules/) so the copy finds them as the
// build does, in a folder any user may reach: the build's own may sit below
// a folder only its owner may enter (a clone in root's home).
class ReachableZkimg {
public:
    ReachableZkimg() {
        namespace fs = std::filesystem;
        const fs::path built = ZKIMG_PATH_BUILT;
        const fs::path builtLib = built.parent_path().parent_path() / "lib";
        fs::create_directories(folder_ / "bin");
        fs::create_directories(folder_ / "lib" / "zk" / "modules");
        fs::copy_file(built, program());
        for (const auto& entry : fs::directory_iterator(builtLib)) {
            if (entry.path().filename().string().rfind("libzkcore", 0) == 0)
                fs::copy(entry.path(), folder_ / "lib" / entry.path().filename(),
                         fs::copy_options::copy_symlinks);
        }
        const fs::path module = ZK_MODULE_PATH_BUILT;
        fs::copy_file(module, modules() / module.filename());
        // Copies are made under the file creation mask (077 leaves them the
        // owner's alone): every user may read the copy and run its programs.
        for (const auto& entry : fs::recursive_directory_iterator(folder_.Path())) {
            if (entry.is_symlink()) continue;
            const bool runnable =
                entry.is_directory() ||
                (entry.status().permissions() & fs::perms::owner_exec) != fs::perms::none;
            fs::permissions(entry.path(), fs::perms(runnable ? 0755 : 0644));
        }
        fs::permissions(folder_.Path(), fs::perms(0755));
    }
    std::filesystem::path program() const { return folder_ / "bin" / "zkimg"; }
    std::filesystem::path modules() const { return folder_ / "lib" / "zk" / "modules"; }
    // The first folder above the copy that others may not pass; empty when none.
    std::filesystem::path Unreachable() const {
        for (std::filesystem::path at = folder_.Path().parent_path();; at = at.parent_path()) {
            struct stat status {};
            if (stat(at.c_str(), &status) != 0 || (status.st_mode & S_IXOTH) == 0) return at;
            if (at == at.parent_path()) return {};
        }
    }

private:
    test::ScratchFolder folder_;
};

// An existing output the user may not write is refused as cp refuses it,
// and left as it was. Root may write anything, so a test run as root tries
// it as the unprivileged user "nobody", with a copy of zkimg that nobody can
// reach wherever the build is.
TEST_F(ZkimgHostile, ExistingOutputTheUserMayNotWriteIsRefused) {
    const std::string in = folder_.Write("in.tga", zkimg_test::SmallTga());
    const std::string out = folder_.Write("out.png", {'o', 'l', 'd'});
    ASSERT_EQ(chmod(out.c_str(), 0444), 0);
    zkimg_test::RunOptions options;
    std::optional<ReachableZkimg> copy;
    if (geteuid() == 0) {
        constexpr uid_t kNobody = 65534;
        copy.emplace();
        const std::filesystem::path blocked = copy->Unreachable();
        if (!blocked.empty())
            GTEST_SKIP() << "nobody cannot enter " << blocked
                         << ", which holds the temporary folder";
        ASSERT_EQ(chmod(folder_.Path().c_str(), 0777), 0);
        ASSERT_EQ(chmod(in.c_str(), 0644), 0);
        options.inChild = [] {
            return test::ChildStep(setgroups(0, nullptr) == 0, "setgroups(0)") &&
                   test::ChildStep(setgid(kNobody) == 0, "setgid(65534)") &&
                   test::ChildStep(setuid(kNobody) == 0, "setuid(65534)");
        };
        options.environment = {{"ZK_MODULE_PATH", copy->modules().string()}};
    }
    const auto result =
        copy ? test::RunProcess({copy->program().string(), "convert", in, out}, options)
             : RunZkimg({"convert", in, out}, options);
    if (!result.setupFailure.empty())
        GTEST_SKIP() << "cannot become nobody: " << result.setupFailure;
    EXPECT_EQ(result.exitCode, 1) << result.termination;
    EXPECT_EQ(result.err,
              "zkimg: " + out + ": cannot write: Permission denied (E_FAIL 0x80004005)\n");
    EXPECT_EQ(test::ReadFileBytes(out), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(folder_.Entries(), (std::vector<std::string>{"in.tga", "out.png"}));
}

// The names of zkimg's temporary files in `folder` and below.
std::vector<std::string> TemporaryFilesIn(const std::filesystem::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".zkimg-") != std::string::npos) found.push_back(name);
    }
    return found;
}

ino_t InodeOf(const std::filesystem::path& path) {
    struct stat status {};
    stat(path.c_str(), &status);
    return status.st_ino;
}

// A new output gets 0666 less the file creation mask, as cp gives, whatever
// the mask and the kind of output: the writer fills the temporary file
// through the descriptor that made it, so a mask that takes the owner's
// write bit away (0277) does not stop it. Root may write a file whatever its
// mode, so a test run as root runs zkimg as nobody too.
TEST_F(ZkimgHostile, NewOutputGetsTheModeTheMaskAllowsWhateverTheMask) {
    constexpr uid_t kNobody = 65534;
    const std::string in = folder_.Write("in.tga", zkimg_test::SmallTga());
    ASSERT_EQ(chmod(in.c_str(), 0644), 0);
    ASSERT_EQ(chmod(folder_.Path().c_str(), 0777), 0);
    std::optional<ReachableZkimg> copy;
    if (geteuid() == 0) copy.emplace();
    const bool nobodyToo = copy && copy->Unreachable().empty();
    const struct {
        mode_t mask;
        mode_t expected;
    } masks[] = {{0277, 0400}, {077, 0600}, {022, 0644}};
    for (const bool asNobody : {false, true}) {
        if (asNobody && !nobodyToo) continue;
        for (const auto& m : masks) {
            for (const std::string kind : {"png", "tga", "pam"}) {
                char mask[8];
                std::snprintf(mask, sizeof mask, "%04o", static_cast<unsigned>(m.mask));
                SCOPED_TRACE(std::string(asNobody ? "as nobody, " : "") + "umask " + mask + ", ." +
                             kind);
                const std::string out = folder_.File("new." + kind);
                std::filesystem::remove(out);
                zkimg_test::RunOptions options;
                options.inChild = [&] {
                    umask(m.mask);
                    return !asNobody || (setgid(kNobody) == 0 && setuid(kNobody) == 0);
                };
                if (asNobody) options.environment = {{"ZK_MODULE_PATH", copy->modules().string()}};
                const auto result =
                    asNobody
                        ? test::RunProcess({copy->program().string(), "convert", in, out}, options)
                        : RunZkimg({"convert", in, out}, options);
                if (result.exitCode == test::kChildSetupFailed)
                    GTEST_SKIP() << "cannot become nobody";
                ASSERT_EQ(result.exitCode, 0) << result.err;
                EXPECT_EQ(result.err, "");
                EXPECT_EQ(ModeOf(out), m.expected);
                EXPECT_EQ(TemporaryFilesIn(folder_.Path()), std::vector<std::string>{});
            }
        }
    }
}

// While an output is written its temporary file is 0600, whether it will
// replace a private file, an open one or nothing: what the file it replaces
// keeps from others is never shown to them meanwhile. The stalling module
// holds zkimg in the middle of writing; a signal then ends it, and the
// target is as it was.
TEST_F(ZkimgHostile, TemporaryFileIsPrivateUntilItIsRenamedIntoPlace) {
    const std::string in = NoisePng(folder_ / "in.png", 8);
    const struct {
        const char* name;
        std::optional<mode_t> existing;  // none: a new file
    } cases[] = {{"private.stall", 0600}, {"open.stall", 0666}, {"new.stall", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = folder_.File(c.name);
        if (c.existing) {
            folder_.Write(c.name, {'o', 'l', 'd'});
            ASSERT_EQ(chmod(target.c_str(), *c.existing), 0);
        }
        zkimg_test::RunOptions options;
        options.environment = {{"ZK_MODULE_PATH", ZK_STALLING_MODULE_DIR}};
        options.inChild = [] {
            umask(0);
            return true;
        };
        std::optional<mode_t> writing;  // the temporary file's mode, once it holds data
        options.whileRunning = [&](int pid) {
            const std::string prefix = std::string(".") + c.name + ".zkimg-";
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!writing && std::chrono::steady_clock::now() < deadline) {
                for (const auto& entry : std::filesystem::directory_iterator(folder_.Path())) {
                    std::error_code ignored;
                    if (entry.path().filename().string().rfind(prefix, 0) == 0 &&
                        entry.file_size(ignored) > 0)
                        writing = ModeOf(entry.path());
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            kill(pid, writing ? SIGTERM : SIGKILL);
        };
        const auto result = RunZkimg({"convert", in, target}, options);
        ASSERT_TRUE(writing) << result.termination << "\n" << result.err;
        EXPECT_EQ(*writing, 0600u);
        EXPECT_EQ(result.signal, SIGTERM) << result.termination << "\n" << result.err;
        if (c.existing) {
            EXPECT_EQ(ModeOf(target), *c.existing);
            EXPECT_EQ(test::ReadFileBytes(target), (Bytes{'o', 'l', 'd'}));
        } else {
            EXPECT_FALSE(std::filesystem::exists(target));
        }
        EXPECT_EQ(TemporaryFilesIn(folder_.Path()), std::vector<std::string>{});
    }
}

// SIGTERM at any point of a busy batch: the run makes no temporary file and
// renames nothing more, waits for the steps under way, removes every
// temporary file it made and ends by the signal, saying nothing more; each
// output already in place is whole. The batch's first input names a FIFO,
// which the stalling module's Load reads until the test closes it, so the
// run cannot end by itself before the signal, however quick it is.
TEST_F(ZkimgHostile, SignalInABusyBatchLeavesNoTemporaryFileAndSaysNothing) {
    const std::string fifo = Fifo("hold");
    const std::string out = folder_.File("out");
    std::vector<std::string> arguments = {
        "convert", "-q",  "-j",
        "16",      "-o",  out,
        "--to",    "png", folder_.Write("held.stall", Bytes(fifo.begin(), fifo.end()))};
    for (int i = 0; i < 400; ++i)
        arguments.push_back(
            folder_.Write("in" + std::to_string(i) + ".tga", zkimg_test::SmallTga()));
    ASSERT_EQ(RunZkimg({"convert", arguments.back(), folder_.File("whole.png")}).exitCode, 0);
    const Bytes whole = test::ReadFileBytes(folder_ / "whole.png");
    zkimg_test::RunOptions options;
    options.environment = {
        {"ZK_MODULE_PATH", std::string(ZK_STALLING_MODULE_DIR) + ":" +
                               std::filesystem::path(ZK_MODULE_PATH_BUILT).parent_path().string()}};
    for (const int delay : {0, 1, 3, 6, 10, 20, 40, 0, 3, 10, 20, 40}) {
        SCOPED_TRACE("SIGTERM " + std::to_string(delay) + " ms into the batch");
        std::filesystem::remove_all(out);
        bool held = false;
        options.whileRunning = [&](int pid) {
            // A writer can open the FIFO once the held input's Load has it open.
            int writer = -1;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (writer < 0 && std::chrono::steady_clock::now() < deadline) {
                writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            held = writer >= 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            kill(pid, held ? SIGTERM : SIGKILL);
            // Held until the run has ended, so it cannot end by itself.
            siginfo_t ended{};
            waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT);
            if (held) close(writer);
        };
        const auto result = RunZkimg(arguments, options);
        ASSERT_TRUE(held) << result.termination << "\n" << result.err;
        EXPECT_EQ(result.signal, SIGTERM) << result.termination << "\n" << result.err;
        EXPECT_EQ(result.err, "");
        if (!std::filesystem::exists(out)) continue;
        EXPECT_EQ(TemporaryFilesIn(out), std::vector<std::string>{});
        for (const auto& entry : std::filesystem::directory_iterator(out)) {
            if (entry.path().filename().string().find(".zkimg-") != std::string::npos) continue;
            EXPECT_EQ(test::ReadFileBytes(entry.path()), whole) << entry.path();
        }
    }
}

// An output that is a symbolic link is written through, as cp writes: the
// links stay, each relative one read from its own folder, and the file they
// lead to is replaced whole (a new file renamed over it), its mode kept.
TEST_F(ZkimgHostile, OutputThatIsASymbolicLinkReplacesTheFileItLeadsTo) {
    const std::string in = folder_.Write("in.tga", zkimg_test::SmallTga());
    test::ScratchFolder elsewhere;
    std::filesystem::create_directory(folder_ / "sub");
    const struct {
        const char* output;
        std::vector<std::pair<std::string, std::string>> links;  // the link, what it says
        std::filesystem::path target;
    } cases[] = {
        {"same.png", {{"same.png", "same-target.png"}}, folder_ / "same-target.png"},
        {"chain.png",
         {{"chain.png", "sub/middle.png"}, {"sub/middle.png", "end.png"}},
         folder_ / "sub" / "end.png"},
        {"far.png", {{"far.png", (elsewhere / "far.png").string()}}, elsewhere / "far.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        test::WriteFileBytes(c.target, {'o', 'l', 'd'});
        ASSERT_EQ(chmod(c.target.c_str(), 0604), 0);
        const ino_t before = InodeOf(c.target);
        for (const auto& [link, text] : c.links)
            std::filesystem::create_symlink(text, folder_ / link);
        const auto result = RunZkimg({"convert", in, folder_.File(c.output)});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        for (const auto& [link, text] : c.links) {
            ASSERT_TRUE(std::filesystem::is_symlink(folder_ / link)) << link;
            EXPECT_EQ(std::filesystem::read_symlink(folder_ / link).string(), text);
        }
        const Bytes written = test::ReadFileBytes(c.target);
        ASSERT_GE(written.size(), 4u);
        EXPECT_EQ(Bytes(written.begin(), written.begin() + 4), (Bytes{0x89, 'P', 'N', 'G'}));
        EXPECT_EQ(ModeOf(c.target), 0604u);
        EXPECT_NE(InodeOf(c.target), before);
    }
    EXPECT_EQ(TemporaryFilesIn(folder_.Path()), std::vector<std::string>{});
    EXPECT_EQ(TemporaryFilesIn(elsewhere.Path()), std::vector<std::string>{});
}

// A link that leads nowhere makes nothing, and one into a folder that cannot
// be written names that folder. The temporary file goes beside the link's
// target: across file systems, a rename could not put it in place.
TEST_F(ZkimgHostile, OutputLinkThatCannotBeWrittenThroughIsRefused) {
    const std::string in = folder_.Write("in.tga", zkimg_test::SmallTga());
    const std::string dangling = Link("dangling.png", "missing.png");
    const std::string loop = Link("loop.png", "loop.png");
    const struct {
        std::string output;
        std::string says;
    } cases[] = {
        {dangling, "it is a symbolic link to " + folder_.File("missing.png") +
                       ", which does not exist; no file is made through it"},
        {loop, "it is a symbolic link that leads through more than 40 links (a loop?)"},
    };
    for (const auto& c : cases) {
        const auto result = RunZkimg({"convert", in, c.output});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err,
                  "zkimg: " + c.output + ": cannot write: " + c.says + " (E_FAIL 0x80004005)\n");
    }
    EXPECT_EQ(folder_.Entries(), (std::vector<std::string>{"dangling.png", "in.tga", "loop.png"}));

    // A folder of its own, read-only or on a small file system of its own in
    // the child (root may write any folder), with the file the link leads to.
    test::ScratchFolder other;
    const std::string target = (other / "t.png").string();
    const std::string link = Link("other.png", target);
    const auto inOther = [&](const char* mountOptions) {
        zkimg_test::RunOptions options;
        options.inChild = [&other, &target, mountOptions] {
            if (geteuid() != 0)
                return test::ChildStep(chmod(other.Path().c_str(), 0555) == 0, "chmod 0555");
            const bool mounted =
                OwnMountNamespace() &&
                test::ChildStep(mount("tmpfs", other.Path().c_str(), "tmpfs", 0, "size=64k") == 0,
                                "mount a tmpfs of 64 KiB");
            const int made = mounted ? open(target.c_str(), O_WRONLY | O_CREAT, 0666) : -1;
            if (!mounted || !test::ChildStep(made >= 0, "make the link's target")) return false;
            close(made);
            return mountOptions == nullptr ||
                   test::ChildStep(mount(nullptr, other.Path().c_str(), nullptr,
                                         MS_REMOUNT | MS_RDONLY, mountOptions) == 0,
                                   "remount the tmpfs read-only");
        };
        return RunZkimg({"convert", in, link}, options);
    };
    test::WriteFileBytes(target, {'o', 'l', 'd'});
    ASSERT_EQ(chmod(target.c_str(), 0666), 0);
    const auto refused = inOther("size=64k");
    chmod(other.Path().c_str(), 0755);  // for its removal
    if (!refused.setupFailure.empty())
        GTEST_SKIP() << "cannot mount here: " << refused.setupFailure;
    EXPECT_EQ(refused.exitCode, 1);
    // Root meets the read-only file system already at the file itself.
    const std::string says = geteuid() == 0
                                 ? "Read-only file system"
                                 : "cannot create a temporary file in " + other.Path().string() +
                                       ", where the link " + link + " leads: Permission denied";
    EXPECT_EQ(refused.err, "zkimg: " + link + ": cannot write: " + says + " (E_FAIL 0x80004005)\n");
    EXPECT_EQ(test::ReadFileBytes(target), (Bytes{'o', 'l', 'd'}));
    if (geteuid() != 0) return;
    const auto across = inOther(nullptr);
    EXPECT_EQ(across.exitCode, 0) << across.err;
    EXPECT_EQ(folder_.Entries(),
              (std::vector<std::string>{"dangling.png", "in.tga", "loop.png", "other.png"}));
}

// The temporary file's name stays within the limits whatever the output's:
// the longest name a folder takes, in UTF-8, and a path at the system's limit.
TEST_F(ZkimgHostile, LongestOutputNameAndPathCanBeWritten) {
    const std::string in = folder_.Write("in.tga", zkimg_test::SmallTga());
    const long nameMax = pathconf(folder_.Path().c_str(), _PC_NAME_MAX);
    const long pathMax = pathconf(folder_.Path().c_str(), _PC_PATH_MAX);
    ASSERT_GT(nameMax, 20);
    ASSERT_GT(pathMax, 300);
    const auto name = [](std::size_t length, const std::string& unit) {
        std::string text;
        while (text.size() + unit.size() + 4 <= length) text += unit;
        return text + std::string(length - 4 - text.size(), 'x') + ".png";
    };
    // A path of pathMax - 1 bytes: folders of long names, then a short file name.
    std::filesystem::path deep = folder_.Path();
    while (deep.string().size() + 1 + static_cast<std::size_t>(nameMax) + 1 + 8 <
           static_cast<std::size_t>(pathMax))
        deep /= std::string(static_cast<std::size_t>(nameMax), 'd');
    std::filesystem::create_directories(deep);
    const std::size_t room = static_cast<std::size_t>(pathMax) - 1 - deep.string().size() - 1;
    const std::string outputs[] = {
        (folder_ / name(static_cast<std::size_t>(nameMax), "a")).string(),
        (folder_ / name(static_cast<std::size_t>(nameMax), "ü")).string(),
        (deep / name(room, "b")).string(),
    };
    for (const std::string& out : outputs) {
        SCOPED_TRACE(out.size());
        const auto result = RunZkimg({"convert", in, out});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_TRUE(std::filesystem::exists(out));
        for (const auto& entry :
             std::filesystem::directory_iterator(std::filesystem::path(out).parent_path()))
            EXPECT_EQ(entry.path().filename().string().find(".zkimg-"), std::string::npos);
    }
    EXPECT_EQ(outputs[2].size(), static_cast<std::size_t>(pathMax) - 1);
}

// Whatever bytes a name holds, info --json is valid UTF-8 JSON that a
// terminal cannot misread: what JSON cannot carry (bytes that are not UTF-8)
// or a JSON tool would print as it is (DEL, C1 and bidirectional controls)
// reads back as the escape the terminal lines show, and the name's exact
// bytes come beside it in hex. A name whose own text is such an escape
// comes without them.
TEST_F(ZkimgHostile, InfoJsonIsValidWhateverBytesANameHolds) {
    const struct {
        std::string name;
        std::string entry;  // what follows {"file":
    } cases[] = {
        {"quote\"back\\slash.tga", R"("quote\"back\\slash.tga")"},
        {"tab\tnew\nline\x01\x1f.tga", R"("tab\tnew\nline\u0001\u001F.tga")"},
        {"del\x7f csi\xc2\x9b.tga",
         R"("del\\x7f csi\\xc2\\x9b.tga", "fileBytes": "64656c7f20637369c29b2e746761")"},
        {"grüße 🎨.tga", "\"grüße 🎨.tga\""},
        {"caf\xe9.tga", R"("caf\\xe9.tga", "fileBytes": "636166e92e746761")"},
        {"cut\xc3.tga", R"("cut\\xc3.tga", "fileBytes": "637574c32e746761")"},
        {"long\xc0\xaf.tga", R"("long\\xc0\\xaf.tga", "fileBytes": "6c6f6e67c0af2e746761")"},
        {"half\xed\xa0\x80.tga",
         R"("half\\xed\\xa0\\x80.tga", "fileBytes": "68616c66eda0802e746761")"},
        {"r\u202Egnp.tga", R"("r\\u202Egnp.tga", "fileBytes": "72e280ae676e702e746761")"},
        {"i\u2066so.tga", R"("i\\u2066so.tga", "fileBytes": "69e281a6736f2e746761")"},
        {"caf\\xe9.tga", R"("caf\\xe9.tga")"},
    };
    zkimg_test::RunOptions options;
    options.workDir = folder_.Path();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        folder_.Write(c.name, zkimg_test::SmallTga());
        const auto result = RunZkimg({"info", "--json", c.name}, options);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, "[\n  {\"file\": " + c.entry + ", \"width\": 2, \"height\": 1}\n]\n");
    }
}

// A name is shown as a terminal cannot misread it in every line that names
// it: one message stays one line, shows every byte of the name, cannot drive
// the terminal and cannot reorder the rest of the line. Plain text in any
// script stays as it is.
TEST_F(ZkimgHostile, NamesAreShownAsATerminalCannotMisreadThem) {
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"new\nline.tga", R"(new\nline.tga)"},
        {"tab\tand\rreturn.tga", R"(tab\tand\rreturn.tga)"},
        {"red\x1b[31m\x7f.tga", R"(red\x1b[31m\x7f.tga)"},
        {"csi\xc2\x9b"
         "2J\x9b.tga",
         R"(csi\xc2\x9b2J\x9b.tga)"},
        {"caf\xe9 cut\xc3 \xff.tga", R"(caf\xe9 cut\xc3 \xff.tga)"},
        {"long\xc0\xaf half\xed\xa0\x80.tga", R"(long\xc0\xaf half\xed\xa0\x80.tga)"},
        {"r\u202Egnp.tga", R"(r\u202Egnp.tga)"},
        {"i\u2066so.tga", R"(i\u2066so.tga)"},
        {"all\u202A\u202B\u202C\u202D\u2067\u2068\u2069.tga",
         R"(all\u202A\u202B\u202C\u202D\u2067\u2068\u2069.tga)"},
        // The neighbours of those ranges are no controls.
        {"edges\u2029\u202F\u2065\u206A.tga", "edges\u2029\u202F\u2065\u206A.tga"},
        {"back\\slash größe 🎨.tga", "back\\slash größe 🎨.tga"},
    };
    zkimg_test::RunOptions options;
    options.workDir = folder_.Path();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        folder_.Write(c.name, zkimg_test::SmallTga());
        const auto info = RunZkimg({"info", c.name}, options);
        EXPECT_EQ(info.out, c.shown + ": 2x1\n");
        const auto converted = RunZkimg({"convert", "-v", c.name, c.name + ".png"}, options);
        EXPECT_EQ(converted.err, "zkimg: " + c.shown + " -> " + c.shown + ".png\n");
        const std::string missingLine = "zkimg: gone-" + c.shown +
                                        ": cannot load: cannot open gone-" + c.shown +
                                        ": No such file or directory (ZK_E_FILEREAD 0x8006000E)";
        const auto missing = RunZkimg({"convert", "gone-" + c.name, "x.png"}, options);
        EXPECT_EQ(missing.err, missingLine + "\n");
        const auto batch =
            RunZkimg({"convert", "-o", "out", "--to", "png", "gone-" + c.name}, options);
        const auto lines = zkimg_test::ErrorLines(batch.err);
        ASSERT_EQ(lines.size(), 2u) << batch.err;  // the error, the summary
        EXPECT_EQ(lines[0], missingLine);
        const auto unknownKind = RunZkimg({"info", c.name + ".bmp"}, options);
        EXPECT_EQ(
            unknownKind.err.rfind("zkimg: " + c.shown + ".bmp: no module reads .bmp files; ", 0),
            0u)
            << unknownKind.err;
    }
}

}  // namespace
