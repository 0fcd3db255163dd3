// zkimg convert IN OUT: one input to one output, either of them standard
// input or output; standard input is read whole first, and standard output
// gets the file once it is whole.
#include "basics/exit_status.h"
#include "budget/memory_budget.h"
#include "budget/thread_budget.h"
#include "commands/commands.h"
#include "commands/conversion.h"
#include "output/output_files.h"
#include "pipes/piped_images.h"
#include "pipes/standard_streams.h"
#include "report/console.h"
#include "report/errors.h"
#include "walk/input_list.h"

namespace zkimg {

ExitStatus ConvertOne(const Settings& settings, const ModuleCatalog& catalog,
                      const RunBudgets& budgets) {
    const std::string& input = settings.files[0];
    const std::string& output = settings.files[1];
    // Each name no format takes gets its line, before anything is read.
    bool refused = false;
    Failure failure;
    std::optional<FileFormat> inputFormat;
    if (!IsStandardStream(input)) {
        inputFormat = FormatOfInput(input, catalog, failure);
        if (!inputFormat) {
            PrintFileError(input, failure);
            refused = true;
        }
    }
    // --to names the format of standard output.
    const auto outputFormat =
        IsStandardStream(output) ? OutputFormatForExtension(*settings.toExtension, catalog, failure)
                                 : OutputFormatFor(output, catalog, failure);
    if (!outputFormat) {
        PrintFileError(IsStandardStream(output) ? ToOption(settings) : output, failure);
        refused = true;
    }
    if (refused) return ExitStatus::Failed;
    ConversionTask task{input,
                        output,
                        {},
                        *outputFormat,
                        nullptr,
                        nullptr,
                        settings.existing == ExistingOutput::Keep,
                        std::nullopt};
    ChunkedBytes inputBytes;
    CodecSet codecs(CodecSettings{settings.pngLevel, &budgets.threads, &budgets.memory});
    std::optional<ConversionOutcome> early;
    if (IsStandardStream(input)) {
        // Before standard input is read: a run that writes nothing reads none of it.
        early = CheckExistingOutput(settings, input, output);
        if (!early) {
            const auto format = ReadPipedInput(catalog, codecs, inputBytes, "cannot load", failure);
            if (!format) {
                PrintFileError(input, failure);
                return ExitStatus::Failed;
            }
            task.inputFormat = *format;
            task.inputBytes = &inputBytes;
        }
    } else {
        task.inputFormat = *inputFormat;
        early = CheckExistingOutput(settings, input, output);
    }
    ConversionOutcome outcome;
    if (early) {
        outcome = std::move(*early);
    } else {
        // This thread converts: its share of the threads is taken.
        const ThreadsTaken self(budgets.threads, 1);
        outcome = ConvertFile(task, codecs, budgets.memory, false);
    }
    SyncOutputFolders();
    if (OutputsStopped()) WaitForTheEnd();
    const bool quiet = settings.verbosity == Verbosity::Quiet;
    switch (outcome.result) {
    case ConversionResult::Failed: PrintMessage(outcome.message); return ExitStatus::Failed;
    case ConversionResult::Skipped:
        if (!quiet) PrintMessage(outcome.message);
        return ExitStatus::Success;
    case ConversionResult::Converted:
        if (settings.verbosity == Verbosity::Verbose) PrintMessage(outcome.message);
        return ExitStatus::Success;
    }
    return ExitStatus::Failed;
}

ExitStatus RunConvertCommand(const Settings& settings, const ModuleCatalog& catalog) {
    // The run's budgets, made from the settings before any work starts and
    // passed down to every worker and encoder that shares them.
    ThreadBudget threads(settings.threads);
    MemoryBudget memory(settings.memoryBytes);
    const RunBudgets budgets{threads, memory};
    return settings.outputDir ? ConvertMany(settings, catalog, budgets)
                              : ConvertOne(settings, catalog, budgets);
}

}  // namespace zkimg
