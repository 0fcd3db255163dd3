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

// One decimal below 100 as printed, none from there on. Decided on the
// printed figure rather than by comparing the value with 99.95: 32-bit x87
// code may keep the value wider than a double, and 99950 / 1000 then falls
// either side of the bound from one build to the next.
std::string WithOneDecimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    if (std::strtod(text, nullptr) >= 100.0) std::snprintf(text, sizeof text, "%.0f", value);
    return text;
}

}  // namespace

std::string FormatByteAmount(std::uint64_t bytes) {
    if (bytes < 1000) return std::to_string(bytes) + " B";
    static const char* const kUnits[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes) / 1000.0;
    std::size_t unit = 0;
    // Rounded the way it is printed (no decimal from 100 on), so 999.6 kB
    // reads "1.0 MB", not "1000 kB".
    while (value >= 999.5 && unit + 1 < std::size(kUnits)) {
        value /= 1000.0;
        ++unit;
    }
    return WithOneDecimal(value) + " " + kUnits[unit];
}

std::string FormatDuration(double seconds) {
    if (!(seconds >= 0)) seconds = 0;
    if (seconds < 9.95) return WithOneDecimal(seconds) + " s";
    const auto whole = static_cast<std::uint64_t>(std::llround(seconds));
    char text[48];
    if (whole < 60) {
        std::snprintf(text, sizeof text, "%u s", static_cast<unsigned>(whole));
    } else if (whole < 3600) {
        std::snprintf(text, sizeof text, "%u min %02u s", static_cast<unsigned>(whole / 60),
                      static_cast<unsigned>(whole % 60));
    } else {
        std::snprintf(text, sizeof text, "%llu h %02u min",
                      static_cast<unsigned long long>(whole / 3600),
                      static_cast<unsigned>(whole % 3600 / 60));
    }
    return text;
}

std::string FormatProgressLine(const BatchCounts& counts, double elapsedSeconds,
                               std::size_t columns) {
    const std::string done =
        std::to_string(counts.done) + "/" + std::to_string(counts.total) + " done";
    std::string failed;
    std::string rate;
    std::string left;
    if (counts.failed != 0) failed = ", " + std::to_string(counts.failed) + " failed";
    if (elapsedSeconds > 0) {
        const double perSecond = static_cast<double>(counts.pixelBytes) / elapsedSeconds;
        rate = ", " + FormatByteAmount(static_cast<std::uint64_t>(perSecond)) + "/s";
    }
    if (counts.done != 0 && counts.done < counts.total) {
        const double seconds = elapsedSeconds * static_cast<double>(counts.total - counts.done) /
                               static_cast<double>(counts.done);
        left = ", " + FormatDuration(seconds) + " left";
    }
    // Least missed first.
    for (std::string* dropped : {&rate, &left, &failed}) {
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
    const std::lock_guard<std::mutex> lock(mutex_);
    return counts_;
}

}  // namespace zkimg
