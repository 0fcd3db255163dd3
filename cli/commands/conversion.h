// The pieces of zkimg convert that the single-file flow (convert.cpp) and
// the batch (convert_batch.cpp) share: a conversion task, what came of it,
// and the conversion itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "basics/exit_status.h"
#include "basics/failure.h"
#include "budget/memory_budget.h"
#include "budget/thread_budget.h"
#include "formats/registry.h"
#include "modules/module_catalog.h"
#include "output/made_folders.h"
#include "pipes/piped_images.h"
#include "report/batch_report.h"
#include "settings/settings.h"
#include "zkcore/file_stream.h"

namespace zkimg {

struct ConversionTask {
    std::string input;   // "-": standard input, whose bytes are in inputBytes
    std::string output;  // "-": standard output
    FileFormat inputFormat;
    FileFormat outputFormat;
    const ChunkedBytes* inputBytes = nullptr;
    // Makes the output's folder when the output is written (-r); null when
    // the folder is there already.
    MadeFolders* outputFolders = nullptr;
    // An output that appears while the conversion runs is kept (-n).
    bool keepExisting = false;
    // The file a folder walk found, which is the one to read.
    std::optional<zk::FileIdentity> inputIdentity;
};

enum class ConversionResult { Converted, Failed, Skipped };

struct ConversionOutcome {
    ConversionResult result = ConversionResult::Failed;
    std::string message;  // the error, or what was done, as PrintMessage takes it
    std::uint64_t pixelBytes = 0;
};

ConversionOutcome FailedConversion(const std::string& file, const Failure& failure);

// Reads the task's input and writes its output; a failure (running out of
// memory too) is the outcome's. `budget` holds the image's pixels while they
// live. Where workers share it (`shared`), the image's most bytes are waited
// for before it is decoded; a lone worker has no one to wait for and counts
// the image once loaded.
ConversionOutcome ConvertFile(const ConversionTask& task, CodecSet& codecs, MemoryBudget& budget,
                              bool shared);

void ReportOutcome(BatchReport& report, const ConversionOutcome& outcome);

// What to do about an output that exists before the run: nullopt to go on,
// or the outcome that stands in for the conversion.
std::optional<ConversionOutcome> CheckExistingOutput(const Settings& settings,
                                                     const std::string& input,
                                                     const std::string& output);

// The name an error line gives the format of --to: "--to jpg".
std::string ToOption(const Settings& settings);

// The budgets of a conversion run, which its workers and the PNG bands share.
struct RunBudgets {
    ThreadBudget& threads;
    MemoryBudget& memory;
};

// The single-file flow (IN OUT) and the batch (-o DIR --to EXT IN...).
ExitStatus ConvertOne(const Settings& settings, const ModuleCatalog& catalog,
                      const RunBudgets& budgets);
ExitStatus ConvertMany(const Settings& settings, const ModuleCatalog& catalog,
                       const RunBudgets& budgets);

}  // namespace zkimg
