/*
 * Workers report each finished file to one shared BatchReport, which counts it under mutex_ and,
 * still holding the lock, redraws the progress line if that is due. No timer runs, so the line
 * moves only when a file finishes. A redraw takes the console's lock while mutex_ is held, so
 * console code must not call back into a report. Finish belongs after the last file, since a later
 * report could draw the line again.
 */
#include "report/batch_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "report/console.h"

namespace zkimg {
namespace {

using Clock = std::chrono::steady_clock;

// A short run is over before a progress line would help; a redraw more often
// than this only flickers.
constexpr auto kFirstProgressAfter = std::chrono::milliseconds(300);
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

}  // namespace

std::string FormatProgressLine(const BatchCounts& counts, double elapsedSeconds,
                               std::size_t columns) {
    const std::string done =
        std::to_string(counts.done) + "/" + std::to_string(counts.total) + " done";
    std::string failed;
    std::string rate;
    std::string left;
    if (counts.failed != 0) failed = ", " + std::to_string(counts.failed) + " failed";
    if (elapsedSeconds > 0) {
        // The average since the start, not the current speed.
        const double perSecond = static_cast<double>(counts.pixelBytes) / elapsedSeconds;
        rate = ", " + FormatByteAmount(static_cast<std::uint64_t>(perSecond)) + "/s";
    }
    // Takes the remaining files to need as long on average as those done, failed and skipped ones
    // included: 40 of 100 done after 10 s gives 10 * 60 / 40 = 15 s. Testing for zero first keeps
    // the division defined.
    if (counts.done != 0 && counts.done < counts.total) {
        const double seconds = elapsedSeconds * static_cast<double>(counts.total - counts.done) /
                               static_cast<double>(counts.done);
        left = ", " + FormatDuration(seconds) + " left";
    }
    // Least missed first.
    for (std::string* dropped : {&rate, &left, &failed}) {
        // Tested before each drop, so no part goes without need: the header's 44-character example
        // at 35 columns loses its 11-character rate, and the remaining 33 fit.
        if (done.size() + failed.size() + rate.size() + left.size() <= columns) break;
        dropped->clear();
    }
    const std::string line = done + failed + rate + left;
    return line.substr(0, std::min(line.size(), columns));
}

std::string FormatSummaryLine(const BatchCounts& counts, const char* verb, double elapsedSeconds,
                              bool withBytes) {
    std::string line = std::to_string(counts.converted) + " " + verb + ", " +
                       std::to_string(counts.failed) + " failed";
    if (counts.skipped != 0) line += ", " + std::to_string(counts.skipped) + " skipped";
    if (withBytes) line += ", " + FormatByteAmount(counts.pixelBytes);
    return line + " in " + FormatDuration(elapsedSeconds);
}

// The class declares start_ before lastShown_, so it is initialised first; the other order would
// copy an unset time.
BatchReport::BatchReport(std::size_t total, Verbosity verbosity, Kind kind)
    : verbosity_(verbosity),
      kind_(kind),
      progress_(kind == Kind::Conversion && verbosity != Verbosity::Quiet && ProgressWanted()),
      start_(Clock::now()),
      lastShown_(start_) {
    counts_.total = total;
}

double BatchReport::Elapsed() const {
    return std::chrono::duration<double>(Clock::now() - start_).count();
}

void BatchReport::Done(const std::string& message, std::uint64_t pixelBytes) {
    const bool shown = verbosity_ == Verbosity::Verbose && !message.empty();
    // Printed before mutex_ is taken, so a slow terminal does not keep other workers from
    // counting.
    if (shown) PrintMessage(message);
    const std::lock_guard<std::mutex> lock(mutex_);
    ++counts_.done;
    ++counts_.converted;
    counts_.pixelBytes += pixelBytes;
    Update(shown);
}

void BatchReport::Failed(const std::string& errorMessage) {
    PrintMessage(errorMessage);
    const std::lock_guard<std::mutex> lock(mutex_);
    ++counts_.done;
    ++counts_.failed;
    Update(true);
}

void BatchReport::Skipped(const std::string& message) {
    const bool shown = verbosity_ == Verbosity::Verbose;
    if (shown) PrintMessage(message);
    const std::lock_guard<std::mutex> lock(mutex_);
    ++counts_.done;
    ++counts_.skipped;
    Update(shown);
}

// The caller holds mutex_. A line printed above the progress line erased it,
// so it comes back at once then.
void BatchReport::Update(bool erased) {
    if (!progress_) return;
    const Clock::time_point now = Clock::now();
    if (now - start_ < kFirstProgressAfter) return;
    // lastShown_ begins at the start time, so the first file to finish after 300 ms draws at once.
    // After that, a file finishing 50 ms after a redraw changes only the counts, unless a message
    // erased the line.
    if (!erased && now - lastShown_ < kProgressInterval) return;
    lastShown_ = now;
    ShowProgress(FormatProgressLine(counts_, Elapsed(), ProgressColumns()));
}

void BatchReport::Finish() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (progress_) ClearProgress();
    if (verbosity_ == Verbosity::Quiet) return;
    const bool conversion = kind_ == Kind::Conversion;
    PrintMessage(
        FormatSummaryLine(counts_, conversion ? "converted" : "read", Elapsed(), conversion));
}

BatchCounts BatchReport::Counts() const {
    // Copied under the lock, so that done agrees with the counts it sums.
    const std::lock_guard<std::mutex> lock(mutex_);
    return counts_;
}

}  // namespace zkimg
