// The words of the progress and summary lines: amounts, durations, rates
// and the time left, at the edges where rounding or units change.
#include "report/batch_report.h"

#include <gtest/gtest.h>

namespace {

using zkimg::BatchCounts;

TEST(BatchReport, ByteAmountsChangeUnitWhereTheRoundedFigureWould) {
    const struct {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 B"},
        {999, "999 B"},
        {1000, "1.0 kB"},
        {12345, "12.3 kB"},
        {99949, "99.9 kB"},
        {99950, "100 kB"},
        {999499, "999 kB"},
        {999500, "1.0 MB"},  // not "1000 kB"
        {340000000, "340 MB"},
        {1200000000, "1.2 GB"},
        {UINT64_MAX, "18.4 EB"},
    };
    for (const auto& c : cases) EXPECT_EQ(zkimg::FormatByteAmount(c.bytes), c.text) << c.bytes;
}

TEST(BatchReport, DurationsFromTenthsToHours) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {-1, "0.0 s"},  {0.04, "0.0 s"},      {3.44, "3.4 s"},     {9.96, "10 s"},
        {59.4, "59 s"}, {59.6, "1 min 00 s"}, {185, "3 min 05 s"}, {7620, "2 h 07 min"},
    };
    for (const auto& c : cases) EXPECT_EQ(zkimg::FormatDuration(c.seconds), c.text) << c.seconds;
}

TEST(BatchReport, ProgressLineHasDoneFailedRateAndTimeLeft) {
    BatchCounts counts;
    counts.total = 1000;
    counts.done = 250;
    counts.converted = 248;
    counts.failed = 2;
    counts.pixelBytes = 170600000;
    // 250 files in 2 s: the other 750 take 6 s more.
    EXPECT_EQ(zkimg::FormatProgressLine(counts, 2.0),
              "250/1000 done, 2 failed, 85.3 MB/s, 6.0 s left");
    counts.failed = 0;
    counts.done = 0;
    EXPECT_EQ(zkimg::FormatProgressLine(counts, 0.0), "0/1000 done");
}

// A narrow terminal loses the rate first, then the time left, then the
// failures, and what still does not fit is cut.
TEST(BatchReport, ProgressLineFitsTheColumnsItIsGiven) {
    BatchCounts counts;
    counts.total = 1000;
    counts.done = 250;
    counts.failed = 2;
    counts.pixelBytes = 170600000;
    const struct {
        std::size_t columns;
        const char* line;
    } cases[] = {
        {46, "250/1000 done, 2 failed, 85.3 MB/s, 6.0 s left"},
        {45, "250/1000 done, 2 failed, 6.0 s left"},
        {34, "250/1000 done, 2 failed"},
        {23, "250/1000 done, 2 failed"},
        {22, "250/1000 done"},
        {12, "250/1000 don"},
        {0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zkimg::FormatProgressLine(counts, 2.0, c.columns), c.line) << c.columns;
}

TEST(BatchReport, SummaryCountsSkippedFilesOnlyWhenThereAreAny) {
    BatchCounts counts;
    counts.converted = 998;
    counts.failed = 2;
    counts.pixelBytes = 1200000000;
    EXPECT_EQ(zkimg::FormatSummaryLine(counts, "converted", 3.4),
              "998 converted, 2 failed, 1.2 GB in 3.4 s");
    counts.skipped = 5;
    EXPECT_EQ(zkimg::FormatSummaryLine(counts, "read", 0.25, false),
              "998 read, 2 failed, 5 skipped in 0.2 s");
}

}  // namespace
