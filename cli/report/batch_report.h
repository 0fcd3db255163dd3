// What a batch tells the user while it runs and when it ends: a
// self-updating progress line on a terminal, per-file lines with -v, and a
// summary line, all on standard error.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "basics/amounts.h"
#include "basics/run_settings.h"

namespace zkimg {

struct BatchCounts {
    std::size_t total = 0;
    std::size_t done = 0;  // converted + failed + skipped
    std::size_t converted = 0;
    std::size_t failed = 0;
    std::size_t skipped = 0;
    std::uint64_t pixelBytes = 0;  // of the images converted
};

// "412/1000 done, 2 failed, 85.3 MB/s, 7 s left", within `columns`:
// on a narrow terminal the rate goes first, then the time left, then the
// failures; what still does not fit is cut.
std::string FormatProgressLine(const BatchCounts& counts, double elapsedSeconds,
                               std::size_t columns = SIZE_MAX);
// "998 converted, 2 failed, 1.2 GB in 3.4 s"; `verb` names what was
// done to the files ("converted", "read"); skipped files are counted when
// any; the bytes of pixels only `withBytes`.
std::string FormatSummaryLine(const BatchCounts& counts, const char* verb, double elapsedSeconds,
                              bool withBytes = true);

// Shared by the workers of one batch.
class BatchReport {
public:
    // A conversion shows a progress line on a terminal and counts bytes of
    // pixels; a listing (info) writes its own lines to standard output and
    // does neither.
    enum class Kind { Conversion, Listing };
    BatchReport(std::size_t total, Verbosity verbosity, Kind kind);

    // Messages as PrintMessage takes them. `message` is shown with -v.
    void Done(const std::string& message, std::uint64_t pixelBytes);
    // The error message is always shown.
    void Failed(const std::string& errorMessage);
    // `message` is shown with -v.
    void Skipped(const std::string& message);

    // Removes the progress line and prints the summary (unless quiet).
    void Finish();
    BatchCounts Counts() const;

private:
    void Update(bool erased);
    double Elapsed() const;

    const Verbosity verbosity_;
    const Kind kind_;
    const bool progress_;
    const std::chrono::steady_clock::time_point start_;
    mutable std::mutex mutex_;
    BatchCounts counts_;
    std::chrono::steady_clock::time_point lastShown_;
};

}  // namespace zkimg
