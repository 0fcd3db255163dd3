// Peak resident memory from /proc/self/status (VmHWM, which writing 5 to
// /proc/self/clear_refs brings down to what is resident now), faults from
// getrusage.
#include "memory_use.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstring>

namespace bench {
namespace {

// A "Name:   1234 kB" line of /proc/self/status, in bytes; -1 when absent.
std::int64_t StatusBytes(const char* name) {
    // Scans line by line and stops at the first match; "1234 kB" gives 1234 * 1024 = 1263616.
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return -1;
    std::int64_t bytes = -1;
    char line[256];
    const std::size_t length = std::strlen(name);
    while (std::fgets(line, sizeof line, status) != nullptr) {
        long long kib = 0;
        // The colon test rejects longer names that merely begin with `name`. Equal prefixes mean
        // the line has at least `length` characters, so the index stays inside it.
        if (std::strncmp(line, name, length) == 0 && line[length] == ':' &&
            std::sscanf(line + length + 1, "%lld", &kib) == 1) {
            bytes = static_cast<std::int64_t>(kib) * 1024;
            break;
        }
    }
    std::fclose(status);
    return bytes;
}

bool ResetPeak() {
    std::FILE* clear = std::fopen("/proc/self/clear_refs", "w");
    if (clear == nullptr) return false;
    const bool written = std::fputs("5", clear) >= 0;
    // The text may sit in the stream's buffer until fclose, so a refused write can first show
    // there. Closing comes first in the expression so it happens even when fputs failed.
    return std::fclose(clear) == 0 && written;
}

std::int64_t PageFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::int64_t>(usage.ru_minflt) + static_cast<std::int64_t>(usage.ru_majflt);
}

}  // namespace

MemoryBefore NoteMemory() {
    MemoryBefore before;
    // Without a reset the old peak would count, so residentBytes stays -1 and MemorySince reports
    // no growth.
    if (ResetPeak()) before.residentBytes = StatusBytes("VmRSS");
    before.pageFaults = PageFaults();
    return before;
}

MemoryUse MemorySince(const MemoryBefore& before) {
    MemoryUse use;
    // Read before the status file is opened, as NoteMemory reads it last, to keep their own faults
    // out of the difference.
    use.pageFaults = PageFaults() - before.pageFaults;
    const std::int64_t peak = StatusBytes("VmHWM");
    if (before.residentBytes >= 0 && peak >= 0) use.peakGrowthBytes = peak - before.residentBytes;
    return use;
}

}  // namespace bench
