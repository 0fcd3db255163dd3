// Windows: UTF-16 system calls under UTF-8 paths. This file sees only the
// Windows headers (their HRESULT and S_OK are not the host interface's).
// windows.h comes before the headers that build on it.
// clang-format off
#include <windows.h>
// clang-format on
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/windows_helpers.h"

namespace zkimg::sys {

bool IsFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so a missing path
    // would pass as a folder without the first test.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool TargetExists(const std::string& path) {
    if (GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    errno = ErrnoFor(GetLastError());
    return false;
}

bool PathExists(const std::string& path) {
    return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder, so folders can be identified
// too. When the query fails, both outputs are set to 0, so they mean something only when this
// returns true.
bool FileIdentityOf(const std::string& path, std::uint64_t& device, std::uint64_t& number) {
    // No access asked: the identity needs none, and a file open elsewhere serves.
    HANDLE handle = CreateFileW(Wide(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION facts{};
    const bool known = GetFileInformationByHandle(handle, &facts) != 0;
    CloseHandle(handle);
    device = facts.dwVolumeSerialNumber;
    // Widened before the shift, which would otherwise lose the high half: high 1 and low 2 give
    // 0x100000002.
    number = std::uint64_t{facts.nFileIndexHigh} << 32 | facts.nFileIndexLow;
    return known;
}

bool IsSameFile(const std::string& a, const std::string& b) {
    std::uint64_t first[2] = {};
    std::uint64_t second[2] = {};
    // The numbers are compared only once both are known; two paths that cannot be opened would
    // otherwise match as zeros.
    return FileIdentityOf(a, first[0], first[1]) && FileIdentityOf(b, second[0], second[1]) &&
           first[0] == second[0] && first[1] == second[1];
}

CapturedFile::CapturedFile() {
    wchar_t folder[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    // With 0 as its number, GetTempFileNameW picks a free name and creates the file, which is why
    // the open below uses CREATE_ALWAYS. On an early return file_ stays null, which is how File()
    // reports the failure.
    if (GetTempPathW(MAX_PATH + 1, folder) == 0 || GetTempFileNameW(folder, L"zki", 0, name) == 0)
        return;
    HANDLE handle =
        CreateFileW(name, GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, CREATE_ALWAYS,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return;
    // Opened for reading as well, since Finish reads back through the same stream. Binary mode
    // keeps newline bytes as they were written.
    file_ = FileOver(handle, _O_RDWR, "w+b");
}

CapturedFile::~CapturedFile() {
    if (file_ != nullptr) std::fclose(file_);
}

bool CapturedFile::Finish(std::vector<std::uint8_t>& bytes) {
    if (file_ == nullptr) return false;
    // C requires a flush or a seek between writing and reading one stream; the seek also goes back
    // to the first byte.
    bool whole = std::fflush(file_) == 0 && std::fseek(file_, 0, SEEK_SET) == 0;
    std::uint8_t chunk[65536];
    std::size_t got = 0;
    bytes.clear();
    while (whole && (got = std::fread(chunk, 1, sizeof chunk, file_)) != 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    // fread returns 0 both at the end and on an error, and ferror tells which. When this function
    // returns false, `bytes` may hold only part of the data.
    whole = whole && std::ferror(file_) == 0;
    // fclose stands first so that it runs even after an earlier failure. Closing also removes the
    // temporary file.
    whole = std::fclose(file_) == 0 && whole;
    file_ = nullptr;
    return whole;
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
    // Only the first letter of the mode counts: "rb" opens an existing file for reading, and a
    // mode that starts with another letter creates or empties the file for writing.
    const bool reading = mode[0] == 'r';
    const std::wstring widePath = Wide(path);
    // An empty result for a path that is not empty means it could not be converted, so it is
    // reported as EINVAL and not as a missing file.
    if (widePath.empty()) {
        errno = path.empty() ? ENOENT : EINVAL;
        return nullptr;
    }
    HANDLE handle =
        CreateFileW(widePath.c_str(), reading ? GENERIC_READ : GENERIC_WRITE, kShareAll, nullptr,
                    reading ? OPEN_EXISTING : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // Saved at once, because the attribute query below may replace the last error.
        const DWORD code = GetLastError();
        const DWORD attributes = GetFileAttributesW(widePath.c_str());
        const bool folder =
            attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // CreateFileW refuses a folder with a general access error; EISDIR tells the user what is
        // really there.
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
    const DWORD found = wide.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(wide.c_str());
    // A missing target, a folder and a path that cannot be converted all pass here, which leaves
    // them to the rename. Only a file marked read-only is refused.
    if (found == INVALID_FILE_ATTRIBUTES || (found & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        (found & FILE_ATTRIBUTE_READONLY) == 0)
        return true;
    error = "Permission denied";
    return false;
}

bool SyncFile(const TemporaryFile& file, std::string& error) {
    if (FlushFileBuffers(reinterpret_cast<HANDLE>(file.handle))) return true;
    error = SystemMessage(GetLastError());
    return false;
}

// FlushFileBuffers is the only call, and it waits.
bool CanStartWriteback() { return false; }

void StartWriteback(const TemporaryFile&) {}

void CloseFile(TemporaryFile& file) {
    if (file.handle != -1) CloseHandle(reinterpret_cast<HANDLE>(file.handle));
    // -1 marks the handle as closed, so a later CloseFile, such as one after CloseBeforeRename,
    // does nothing.
    file.handle = -1;
}

// Windows renames no file that is open.
void CloseBeforeRename(TemporaryFile& file) { CloseFile(file); }

std::intptr_t WriterHandle(const TemporaryFile& file, std::string& error) {
    HANDLE writer = nullptr;
    const HANDLE process = GetCurrentProcess();
    // The copy leads to the same open file and has the same access, yet is closed on its own, so
    // the writer can close it while file.handle stays open for syncing. FALSE keeps child
    // processes from inheriting it.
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
    HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return reinterpret_cast<std::intptr_t>(handle);
    error = SystemMessage(GetLastError());
    return -1;
}

std::FILE* FileOverHandle(std::intptr_t handle) {
    return FileOver(reinterpret_cast<HANDLE>(handle), _O_WRONLY, "wb");
}

bool WriteAt(std::intptr_t handle, const void* data, std::size_t size, std::uint64_t offset,
             std::string& error) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size != 0) {
        // A synchronous handle writes at the offset the OVERLAPPED gives.
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        // The 64-bit offset goes in as two halves: 0x180000000 gives Offset 0x80000000 and
        // OffsetHigh 1.
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        // WriteFile takes a 32-bit count, so a larger size must be split: 3 GiB goes out as three
        // pieces of 1 GiB.
        const auto piece = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        DWORD done = 0;
        // A write that succeeds but takes no bytes counts as a failure, or the loop would never
        // end.
        if (!WriteFile(reinterpret_cast<HANDLE>(handle), bytes, piece, &done, &at) || done == 0) {
            error = std::strerror(ErrnoFor(GetLastError()));
            return false;
        }
        bytes += done;
        size -= done;
        offset += done;
    }
    return true;
}

bool CloseWriterHandle(std::intptr_t handle, std::string& error) {
    if (CloseHandle(reinterpret_cast<HANDLE>(handle))) return true;
    error = SystemMessage(GetLastError());
    return false;
}

// Reports success, so a caller can go through the same steps on both systems; InspectTarget never
// fills in attributes here.
bool GiveAttributes(const TemporaryFile&, const FileAttributes&, std::string&) { return true; }

bool GiveNewFileMode(const TemporaryFile&, std::string&) { return true; }

// The functions here name files by their whole path and use no folder handle.
void CloseFolder(TemporaryFile&) {}

bool RenameOver(const TemporaryFile& file, const std::string& to, std::string& error) {
    const std::wstring wideFrom = Wide(file.path);
    const std::wstring wideTo = Wide(to);
    // Without MOVEFILE_COPY_ALLOWED, a move to another volume fails; a copy would let others see
    // the target half written.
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
    // Without MOVEFILE_REPLACE_EXISTING the system itself refuses a taken name, so no other
    // process can slip a file in between a check and the move.
    if (MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
    const DWORD code = GetLastError();
    // Other failures, such as a missing folder, leave `exists` false, so the caller can tell them
    // from a taken name.
    exists = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS;
    error = SystemMessage(code);
    return false;
}

void RemoveFile(std::intptr_t, const char* path) {
    // Without memory of its own: an interrupt handler calls this.
    wchar_t wide[4096];
    // The length of -1 converts up to and including the final zero. A path that does not fit in
    // 4096 units gives 0, and then nothing is deleted.
    const int length = MultiByteToWideChar(CP_UTF8, 0, path, -1, wide, 4096);
    if (length > 0) DeleteFileW(wide);
}

// MOVEFILE_WRITE_THROUGH already waited for the rename to reach the disk.
void SyncFolder(const TemporaryFile&) {}

// Windows files have no creation mask.
void CaptureFileCreationMask() {}

}  // namespace zkimg::sys
