// zkimg convert -o DIR --to EXT IN...: many inputs into a folder on worker
// threads, each with its own filter objects, with a progress line on a
// terminal and a summary. A batch is judged before anything is written: two
// outputs that reach one file, or an output that reaches an input, are
// refused.
#include <filesystem>
#include <set>
#include <system_error>
#include <vector>

#include "commands/conversion.h"
#include "commands/worker_pool.h"
#include "output/output_files.h"
#include "output/output_targets.h"
#include "platform/files.h"
#include "report/batch_report.h"
#include "report/console.h"
#include "report/errors.h"
#include "walk/input_list.h"

namespace zkimg {
namespace {

// Runs every task with up to the thread budget's threads as workers,
// reporting each as it ends; the images they hold at once stay within
// `memory`.
void RunConversions(const std::vector<ConversionTask>& tasks, const CodecSettings& settings,
                    ThreadBudget& threads, MemoryBudget& memory, BatchReport& report) {
    RunWorkers(tasks.size(), threads, [&](TaskQueue& queue, bool shared) {
        CodecSet codecs(settings);  // this worker's own
        while (const auto index = queue.Next()) {
            if (OutputsStopped()) break;
            const ConversionOutcome outcome = ConvertFile(tasks[*index], codecs, memory, shared);
            // Once the run is ending, nothing more is said: what fails then
            // fails because of the signal.
            if (OutputsStopped()) break;
            ReportOutcome(report, outcome);
        }
    });
}

// FOLDER/<relative path, or the input's name, with the extension replaced>
std::string OutputPathFor(const InputFile& input, const std::string& folder,
                          const std::string& extension) {
    std::filesystem::path name = input.relative ? std::filesystem::path(*input.relative)
                                                : std::filesystem::path(input.path).filename();
    name.replace_extension(extension);
    return (std::filesystem::path(folder) / name).string();
}

}  // namespace

ExitStatus ConvertMany(const Settings& settings, const ModuleCatalog& catalog,
                       const RunBudgets& budgets) {
    const std::string& folder = *settings.outputDir;
    // A format no module writes fails every file alike: it is told once, and
    // nothing is walked, read or made.
    Failure failure;
    if (!OutputFormatForExtension(*settings.toExtension, catalog, failure)) {
        PrintFileError(ToOption(settings), failure);
        return ExitStatus::Failed;
    }
    const InputList inputs = ListInputs(settings.files, settings.recursive, folder, catalog);
    std::vector<ConversionTask> tasks;
    std::vector<ConversionOutcome> early;  // reported before the workers start
    for (const FailedInput& failed : inputs.failed)
        early.push_back(FailedConversion(failed.path, failed.failure));
    for (const SkippedInput& skipped : inputs.skipped)
        early.push_back(
            {ConversionResult::Skipped, SkippedMessage(skipped.path, skipped.reason), 0});
    std::set<std::string> outputs;
    // Every input first: an output may lead to one listed after its own.
    OutputTargets targets;
    for (const InputFile& input : inputs.files) targets.AddInput(input.path, input.identity);
    MadeFolders madeFolders;
    for (std::size_t index = 0; index < inputs.files.size(); ++index) {
        const InputFile& input = inputs.files[index];
        const std::string output = OutputPathFor(input, folder, "." + *settings.toExtension);
        // A file no format takes fails alone; the batch goes on.
        if (!input.format) {
            early.push_back(FailedConversion(input.path, input.refusal));
            continue;
        }
        const auto outputFormat = OutputFormatFor(output, catalog, failure);
        if (!outputFormat) {
            early.push_back(FailedConversion(output, failure));
            continue;
        }
        // Two inputs of one name in different folders would write one file:
        // the second would silently replace the first.
        if (!outputs.insert(std::filesystem::path(output).lexically_normal().string()).second) {
            early.push_back(FailedConversion(
                input.path,
                Failure{
                    "skipped", E_INVALIDARG, {output + " is the output of an earlier input too"}}));
            continue;
        }
        // Judged by the file the name leads to, unless -n keeps what is there.
        std::optional<OutputTarget> target;
        if (settings.existing != ExistingOutput::Keep || !sys::PathExists(output)) {
            target = OutputTargets::Resolve(output);
            if (auto refusal = targets.Refusal(*target, index)) {
                early.push_back(FailedConversion(output, *refusal));
                continue;
            }
        }
        if (auto outcome = CheckExistingOutput(settings, input.path, output)) {
            early.push_back(std::move(*outcome));
            continue;
        }
        if (target) targets.Claim(std::move(*target), index);
        tasks.push_back({input.path, output, *input.format, *outputFormat, nullptr,
                         input.relative ? &madeFolders : nullptr,
                         settings.existing == ExistingOutput::Keep, input.identity});
    }
    if (settings.verbosity == Verbosity::Verbose) {
        for (const SkippedInput& note : inputs.notes)
            PrintMessage(SkippedMessage(note.path, note.reason));
    }
    std::error_code code;
    if (!madeFolders.Make(folder, code) || !std::filesystem::is_directory(folder)) {
        madeFolders.RemoveEmpty();
        PrintFileError(folder, Failure{"cannot make the output folder",
                                       E_FAIL,
                                       {code ? code.message() : "it is not a folder"}});
        return ExitStatus::Failed;
    }
    BatchReport report(early.size() + tasks.size(), settings.verbosity,
                       BatchReport::Kind::Conversion);
    for (const ConversionOutcome& outcome : early) ReportOutcome(report, outcome);
    RunConversions(tasks, CodecSettings{settings.pngLevel, &budgets.threads, &budgets.memory},
                   budgets.threads, budgets.memory, report);
    SyncOutputFolders();
    // A run told to end prints no summary: the progress line, if any, says
    // how far it came.
    if (OutputsStopped()) WaitForTheEnd();
    const bool failed = report.Counts().failed != 0;
    // A batch that failed leaves no folder of its own making that holds nothing.
    if (failed) madeFolders.RemoveEmpty();
    report.Finish();
    return failed ? ExitStatus::Failed : ExitStatus::Success;
}

}  // namespace zkimg
