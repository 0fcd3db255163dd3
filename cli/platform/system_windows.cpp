// Windows: UTF-16 system calls under UTF-8 paths. This file sees only the
// Windows headers (their HRESULT and S_OK are not the host interface's).
// windows.h comes before the headers that build on it.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <random>
#include <thread>
#include <utility>

#include "platform/system.h"

namespace zkimg::sys {
namespace {

// Puts one UTF-8 interface over Windows: arguments, environment, standard streams, and files
// written beside a target and then renamed into place. Paths are widened just before the system
// sees them, and failures come back as errno, a message in `error`, or a plain false or -1. A
// temporary file must go through its steps in order: CreateTemporaryFile, writing, SyncFile while
// the handle is open, CloseBeforeRename, then one of the renames. The pointer below is shared with
// the console's event thread: TakeInterrupts sets it, HandleConsoleEvent calls it.
void (*interruptEnd)() = nullptr;

// Converts in two passes: the first call measures, the second fills. The length is passed, so no
// terminator is counted: "é", two bytes, gives exactly one unit. Invalid UTF-8 gives an empty
// string, as empty input does, so a caller that must tell them apart looks at `text` itself.
std::wstring Wide(const std::string& text) {
    if (text.empty()) return std::wstring();
    const auto length = static_cast<int>(text.size());
    const int needed =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (needed <= 0) return std::wstring();
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(), needed);
    return wide;
}

std::string Utf8(const wchar_t* text) {
    const auto length = static_cast<int>(std::wcslen(text));
    if (length == 0) return std::string();
    const int needed = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return std::string();
    std::string narrow(static_cast<std::size_t>(needed), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, narrow.data(), needed, nullptr, nullptr);
    return narrow;
}

// The system's words for `code`, without the closing line break.
std::string SystemMessage(DWORD code) {
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system writes the address of its own buffer into `text`, hence the
    // cast, and LocalFree must give it back. IGNORE_INSERTS leaves marks such as %1 alone, as no
    // arguments are passed for them.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message;
    if (length != 0 && text != nullptr) {
        message = Utf8(text);
        LocalFree(text);
    }
    // The full stop goes too, so the words fit inside a longer line: "Access is denied.\r\n"
    // becomes "Access is denied".
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    return message.empty() ? "error " + std::to_string(code) : message;
}

int ErrnoFor(DWORD code) {
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    default: return EIO;
    }
}

// Every handle shares deletion, so a file can be removed while it is open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A binary C file over an open handle; null (the handle closed) when it
// cannot be had.
std::FILE* FileOver(HANDLE handle, int access, const char* mode) {
    // On success the descriptor owns the handle, and later the C file owns the descriptor. Each
    // failure therefore closes only the current owner: CloseHandle here, _close below, which
    // closes the handle with it.
    const int descriptor =
        _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), access | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(handle);
        errno = EMFILE;
        return nullptr;
    }
    std::FILE* file = _fdopen(descriptor, mode);
    if (file == nullptr) _close(descriptor);
    return file;
}

// Console events arrive on a thread of their own, which may wait.
BOOL WINAPI HandleConsoleEvent(DWORD) {
    if (interruptEnd != nullptr) interruptEnd();
    return FALSE;  // the default handler then ends the process
}

}  // namespace

const char kSearchPathSeparator = ';';

bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

// Works on the text alone. "a/b" gives "a", "x" gives ".", and "C:x" gives "C:", the current
// folder of that drive rather than its root.
std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    const bool drive = path.size() >= 2 && path[1] == ':';
    if (slash == std::string::npos) return drive ? path.substr(0, 2) : ".";
    // "\x", "C:\x": the root keeps its separator.
    if (slash == 0 || (drive && slash == 2)) return path.substr(0, slash + 1);
    return path.substr(0, slash);
}

std::vector<std::string> ProgramArguments(int, char**) {
    // The narrow argv is in the code page, which cannot hold every name.
    std::vector<std::string> arguments;
    int count = 0;
    // Splits the UTF-16 command line afresh. The words lie in one block, so a single LocalFree
    // frees them all; word 0, the program itself, is skipped.
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (words == nullptr) return arguments;
    for (int i = 1; i < count; ++i) arguments.push_back(Utf8(words[i]));
    LocalFree(words);
    return arguments;
}

bool EnvironmentVariable(const char* name, std::string& value) {
    const std::wstring wideName = Wide(name);
    // Without a buffer the call returns the size including the terminator, with one the length
    // excluding it: for "abc" 4, then 3.
    const DWORD needed = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (needed == 0) return false;
    std::wstring text(needed, L'\0');
    const DWORD length = GetEnvironmentVariableW(wideName.c_str(), text.data(), needed);
    // The variable grew between the two calls; `value` keeps what it had.
    if (length >= needed) return false;
    text.resize(length);
    value = Utf8(text.c_str());
    return true;
}

std::string ExecutablePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        // A buffer that is too small gets a cut name and a length equal to its size. Only a
        // smaller length proves the name whole, so the buffer doubles, 260, 520, 1040, until that
        // holds.
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return "";
        if (length < path.size()) {
            path.resize(length);
            return Utf8(path.c_str());
        }
        path.resize(path.size() * 2);
    }
}

bool StandardErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

bool IsFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    // The first test must stay: INVALID_FILE_ATTRIBUTES has every bit set, the directory bit
    // included, so a missing path would pass for a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Unlike PathExists it leaves the reason in errno, so a missing target (ENOENT) can be told from a
// refused one (EACCES).
bool TargetExists(const std::string& path) {
    if (GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    errno = ErrnoFor(GetLastError());
    return false;
}

bool PathExists(const std::string& path) {
    return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// BACKUP_SEMANTICS lets folders be opened too. The outputs mean something only when true is
// returned; a failed query sets them to zero.
bool FileIdentityOf(const std::string& path, std::uint64_t& device, std::uint64_t& number) {
    // No access asked: the identity needs none, and a file open elsewhere serves.
    HANDLE handle = CreateFileW(Wide(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION facts{};
    const bool known = GetFileInformationByHandle(handle, &facts) != 0;
    CloseHandle(handle);
    device = facts.dwVolumeSerialNumber;
    // Both halves are 32 bits, so the high one is widened before the shift: high 1 and low 5 give
    // 4294967301.
    number = std::uint64_t{facts.nFileIndexHigh} << 32 | facts.nFileIndexLow;
    return known;
}

// Compares volume and file index, not spelling, so two hard links to one file match. A path that
// cannot be opened matches nothing, not even itself.
bool IsSameFile(const std::string& a, const std::string& b) {
    std::uint64_t first[2] = {};
    std::uint64_t second[2] = {};
    return FileIdentityOf(a, first[0], first[1]) && FileIdentityOf(b, second[0], second[1]) &&
           first[0] == second[0] && first[1] == second[1];
}

bool StandardInputIs(const std::string& path) {
    BY_HANDLE_FILE_INFORMATION input{};
    BY_HANDLE_FILE_INFORMATION named{};
    const HANDLE standardInput = GetStdHandle(STD_INPUT_HANDLE);
    // A pipe or console has no file identity to compare, and a process without standard input has
    // a null handle. This handle belongs to the process, so unlike the one opened below it is not
    // closed.
    if (standardInput == INVALID_HANDLE_VALUE || standardInput == nullptr ||
        GetFileType(standardInput) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(standardInput, &input))
        return false;
    HANDLE handle = CreateFileW(Wide(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool known = GetFileInformationByHandle(handle, &named) != 0;
    CloseHandle(handle);
    return known && input.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
           input.nFileIndexHigh == named.nFileIndexHigh &&
           input.nFileIndexLow == named.nFileIndexLow;
}

bool StandardInputIsTerminal() { return _isatty(_fileno(stdin)) != 0; }

std::int64_t StandardInputFileSize() {
    struct _stat64 status {};
    // -1 means no regular file, such as a pipe, and stays distinct from 0 for an empty file.
    if (_fstat64(_fileno(stdin), &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG) return -1;
    return status.st_size;
}

long long ReadStandardInput(void* buffer, std::size_t count) {
    // The initializer of a static runs once, so the first read switches the stream. In text mode
    // \r\n would shrink to \n and a Ctrl-Z byte would end the input.
    static const int binary = _setmode(_fileno(stdin), _O_BINARY);
    (void)binary;
    // _read answers in an int, so one request is capped at 1 GiB. A caller wanting 3 GiB must
    // loop; 0 is the end of input, -1 a failure.
    return _read(_fileno(stdin), buffer,
                 static_cast<unsigned>(std::min<std::size_t>(count, 1u << 30)));
}

long long WriteStandardOutput(const void* buffer, std::size_t count) {
    // Text mode would put a \r before each \n and spoil binary output. As with reading, callers go
    // on from the returned count.
    static const int binary = _setmode(_fileno(stdout), _O_BINARY);
    (void)binary;
    return _write(_fileno(stdout), buffer,
                  static_cast<unsigned>(std::min<std::size_t>(count, 1u << 30)));
}

CapturedFile::CapturedFile() {
    wchar_t folder[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    if (GetTempPathW(MAX_PATH + 1, folder) == 0 || GetTempFileNameW(folder, L"zki", 0, name) == 0)
        return;
    // GetTempFileNameW, given 0, has already created an empty file under the name, so
    // CREATE_ALWAYS opens over it; CREATE_NEW would fail. DELETE_ON_CLOSE removes it with the last
    // handle, so no path is kept.
    HANDLE handle =
        CreateFileW(name, GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, CREATE_ALWAYS,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return;
    file_ = FileOver(handle, _O_RDWR, "w+b");
}

CapturedFile::~CapturedFile() {
    if (file_ != nullptr) std::fclose(file_);
}

bool CapturedFile::Finish(std::vector<std::uint8_t>& bytes) {
    if (file_ == nullptr) return false;
    bool whole = std::fflush(file_) == 0 && std::fseek(file_, 0, SEEK_SET) == 0;
    std::uint8_t chunk[65536];
    std::size_t got = 0;
    bytes.clear();
    while (whole && (got = std::fread(chunk, 1, sizeof chunk, file_)) != 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    // fread returns 0 at the end and on an error alike; ferror tells them apart.
    whole = whole && std::ferror(file_) == 0;
    // fclose stands first so that it runs even after a failure; the other way round && would skip
    // it. Clearing file_ then keeps the destructor from closing it again and makes a second Finish
    // return false.
    whole = std::fclose(file_) == 0 && whole;
    file_ = nullptr;
    return whole;
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
    const bool reading = mode[0] == 'r';
    const std::wstring widePath = Wide(path);
    if (widePath.empty()) {
        errno = path.empty() ? ENOENT : EINVAL;
        return nullptr;
    }
    HANDLE handle =
        CreateFileW(widePath.c_str(), reading ? GENERIC_READ : GENERIC_WRITE, kShareAll, nullptr,
                    reading ? OPEN_EXISTING : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // Saved first, as the next query may overwrite it. Opening a folder this way is reported
        // as access denied; the attributes turn that EACCES into EISDIR.
        const DWORD code = GetLastError();
        const DWORD attributes = GetFileAttributesW(widePath.c_str());
        const bool folder =
            attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        errno = folder ? EISDIR : ErrnoFor(code);
        return nullptr;
    }
    return FileOver(handle, reading ? _O_RDONLY : _O_WRONLY, reading ? "rb" : "wb");
}

bool InspectTarget(const std::string& target, std::optional<FileAttributes>& attributes,
                   std::string& error) {
    // Windows keeps no mode, owner or group to give on; a read-only file is
    // one the user may not write.
    attributes.reset();
    const std::wstring wide = Wide(target);
    // A missing target, a folder or an unconvertible name passes here; only an existing file
    // marked read-only is refused.
    const DWORD found = wide.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(wide.c_str());
    if (found == INVALID_FILE_ATTRIBUTES || (found & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        (found & FILE_ATTRIBUTE_READONLY) == 0)
        return true;
    error = "Permission denied";
    return false;
}

bool CreateTemporaryFile(const std::string& target, TemporaryFile& file, std::string& error) {
    const std::string folder = FolderOf(target);
    // A colon ends the folder part too: "C:x.img" splits into "C:" and "x.img", giving the prefix
    // "C:.x.img.zkimg-". No slash follows the colon, since "C:/" would mean the root.
    std::size_t nameStart = target.size();
    while (nameStart > 0 && !IsPathSeparator(target[nameStart - 1]) && target[nameStart - 1] != ':')
        --nameStart;
    // Hidden, so a glob over the folder does not pick up a file being written.
    const std::string prefix =
        (IsPathSeparator(folder.back()) || folder.back() == ':' ? folder : folder + "/") + "." +
        target.substr(nameStart) + ".zkimg-";
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device entropy;
    // Both bounds are inclusive. The array holds 62 characters and a terminator, so sizeof is 63
    // and the last usable index 61.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix;
        for (int i = 0; i < 6; ++i) name.push_back(kLetters[pick(entropy)]);
        const std::wstring wide = Wide(name);
        if (wide.empty()) {
            error = "the path is not valid UTF-8";
            return false;
        }
        // CREATE_NEW checks and creates in one step, so a file of another process is not
        // overwritten. Only a taken name earns another try; other errors, such as a missing
        // folder, would just repeat.
        HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            file.handle = reinterpret_cast<std::intptr_t>(handle);
            file.folder = -1;
            file.path = name;
            file.name = std::move(name);
            return true;
        }
        const DWORD code = GetLastError();
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
            error = SystemMessage(code);
            return false;
        }
    }
    error = "no free temporary name";
    return false;
}

bool SyncFile(const TemporaryFile& file, std::string& error) {
    if (FlushFileBuffers(reinterpret_cast<HANDLE>(file.handle))) return true;
    error = SystemMessage(GetLastError());
    return false;
}

void CloseFile(TemporaryFile& file) {
    if (file.handle != -1) CloseHandle(reinterpret_cast<HANDLE>(file.handle));
    // Makes a second call do nothing. Windows reuses handle values, so closing twice could hit an
    // unrelated object.
    file.handle = -1;
}

// Windows renames no file that is open.
void CloseBeforeRename(TemporaryFile& file) { CloseFile(file); }

std::intptr_t WriterHandle(const TemporaryFile& file, std::string& error) {
    HANDLE writer = nullptr;
    const HANDLE process = GetCurrentProcess();
    // The copy shares the file position with the original but is closed separately: CloseFile does
    // not end it, so its owner must.
    if (DuplicateHandle(process, reinterpret_cast<HANDLE>(file.handle), process, &writer, 0, FALSE,
                        DUPLICATE_SAME_ACCESS))
        return reinterpret_cast<std::intptr_t>(writer);
    error = SystemMessage(GetLastError());
    return -1;
}

std::intptr_t CreateForWriting(const std::string& path, std::string& error) {
    const std::wstring wide = Wide(path);
    if (wide.empty()) {
        error = path.empty() ? "no file named" : "the path is not valid UTF-8";
        return -1;
    }
    // Empties an existing file at once, whereas the temporary route leaves the target alone until
    // the rename.
    HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return reinterpret_cast<std::intptr_t>(handle);
    error = SystemMessage(GetLastError());
    return -1;
}

std::FILE* FileOverHandle(std::intptr_t handle) {
    // Takes over the handle even on failure, so the caller must not close it afterwards.
    return FileOver(reinterpret_cast<HANDLE>(handle), _O_WRONLY, "wb");
}

bool GiveAttributes(const TemporaryFile&, const FileAttributes&, std::string&) { return true; }

bool GiveNewFileMode(const TemporaryFile&, std::string&) { return true; }

void CloseFolder(TemporaryFile&) {}

bool RenameOver(const TemporaryFile& file, const std::string& to, std::string& error) {
    const std::wstring wideFrom = Wide(file.path);
    const std::wstring wideTo = Wide(to);
    // COPY_ALLOWED is not given, so a move to another volume fails instead of becoming a copy.
    if (MoveFileExW(wideFrom.c_str(), wideTo.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    error = SystemMessage(GetLastError());
    return false;
}

bool RenameWithoutReplacing(const TemporaryFile& file, const std::string& to, bool& exists,
                            std::string& error) {
    const std::wstring wideFrom = Wide(file.path);
    const std::wstring wideTo = Wide(to);
    exists = false;
    if (MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
    const DWORD code = GetLastError();
    // Without REPLACE_EXISTING a taken name is a failure; `exists` sets it apart, and `error` is
    // filled either way.
    exists = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS;
    error = SystemMessage(code);
    return false;
}

void RemoveFile(std::intptr_t, const char* path) {
    // Without memory of its own: an interrupt handler calls this.
    wchar_t wide[4096];
    // The -1 converts the terminator too, which DeleteFileW needs. A path over 4096 units gives 0
    // and nothing is deleted.
    const int length = MultiByteToWideChar(CP_UTF8, 0, path, -1, wide, 4096);
    if (length > 0) DeleteFileW(wide);
}

// MOVEFILE_WRITE_THROUGH already waited for the rename to reach the disk.
void SyncFolder(const TemporaryFile&) {}

// Windows files have no creation mask.
std::size_t StandardErrorColumns() {
    // A console says its size when asked, and asking is cheap: there is no
    // signal to wait for.
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info) == 0) return 0;
    // Both edges are inclusive: 0 to 119 is 120 columns. This is the visible window; the buffer
    // behind it may be wider.
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? static_cast<std::size_t>(columns) : 0;
}

void CaptureFileCreationMask() {}

// A Windows process whose standard handles are closed has none to reuse.
void KeepStandardDescriptorsOpen() {}

void TakeInterrupts(void (*end)()) {
    // Set before registering, as an event may arrive as soon as the handler is in place.
    interruptEnd = end;
    SetConsoleCtrlHandler(HandleConsoleEvent, TRUE);
}

// hardware_concurrency may answer 0 when it cannot tell.
unsigned AvailableCores() { return std::max(std::thread::hardware_concurrency(), 1u); }

}  // namespace zkimg::sys
