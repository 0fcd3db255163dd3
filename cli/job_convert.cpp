// zkimg convert: one input to one output, or many inputs into a folder on
// worker threads, each with its own filter objects, with a progress line on
// a terminal and a summary. Each file is read whole, written beside its
// target and renamed into place; standard input is read whole first, and
// standard output gets the file once it is whole.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <new>
#include <set>
#include <system_error>
#include <thread>

#include "batch_report.h"
#include "console.h"
#include "image_files.h"
#include "input_list.h"
#include "jobs.h"
#include "output_files.h"
#include "output_policy.h"
#include "piped_images.h"
#include "standard_streams.h"
#include "system.h"
#include "thread_budget.h"

namespace zkimg {
namespace {

struct ConversionTask {
    std::string input;   // "-": standard input, whose bytes are in inputBytes
    std::string output;  // "-": standard output
    FileFormat inputFormat;
    FileFormat outputFormat;
    const std::vector<std::uint8_t>* inputBytes = nullptr;
    // The output's folder is made when the output is written (-r).
    bool makeOutputFolder = false;
    // An output that appears while the conversion runs is kept (-n).
    bool keepExisting = false;
};

enum class Result { Converted, Failed, Skipped };

struct ConversionOutcome {
    Result result = Result::Failed;
    std::string line;  // the error line, or the line that tells what was done
    std::uint64_t pixelBytes = 0;
};

ConversionOutcome Failed(const std::string& file, const Failure& failure) {
    return {Result::Failed, FormatErrorLine(file, failure), 0};
}

std::string SkippedLine(const std::string& output, const std::string& why) {
    return "zkimg: " + output + ": skipped: " + why;
}

bool MakeFolderOf(const std::string& path, Failure& failure) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) return true;
    std::error_code code;
    std::filesystem::create_directories(folder, code);
    if (!code) return true;
    failure = {"cannot make the folder", E_FAIL, {folder.string() + ": " + code.message()}};
    return false;
}

ConversionOutcome WriteToStandardOutput(zk_Image& image, const ConversionTask& task,
                                        FilterSet& filters, std::uint64_t pixelBytes) {
    Failure failure;
    std::vector<std::uint8_t> bytes;
    if (!WriteImageToMemory(image, task.outputFormat, filters, bytes, failure) ||
        !WriteStandardOutput(bytes, failure)) {
        return Failed(task.output, failure);
    }
    return {Result::Converted, "zkimg: " + task.input + " -> -", pixelBytes};
}

ConversionOutcome Convert(const ConversionTask& task, FilterSet& filters) {
    Failure failure;
    const Ref<zk_Image> image =
        task.inputBytes != nullptr
            ? ReadImageFromMemory(*task.inputBytes, task.inputFormat, filters, failure)
            : ReadImage(task.input, task.inputFormat, filters, failure);
    if (!image) return Failed(task.input, failure);
    const std::uint64_t pixelBytes = PixelBytes({image->width, image->height}, image->format);
    if (IsStandardStream(task.output))
        return WriteToStandardOutput(*image, task, filters, pixelBytes);
    if (task.makeOutputFolder && !MakeFolderOf(task.output, failure))
        return Failed(task.output, failure);
    const auto output = AtomicOutput::Begin(task.output, failure);
    if (!output) return Failed(task.output, failure);
    if (!WriteImage(*image, output->WriterPath(), task.outputFormat, filters, failure))
        return Failed(task.output, failure);
    bool existed = false;
    if (!output->Commit(failure, task.keepExisting ? &existed : nullptr)) {
        if (existed) return {Result::Skipped, SkippedLine(task.output, "it exists"), 0};
        return Failed(task.output, failure);
    }
    return {Result::Converted, "zkimg: " + task.input + " -> " + task.output, pixelBytes};
}

ConversionOutcome ConvertFile(const ConversionTask& task, FilterSet& filters) {
    try {
        return Convert(task, filters);
    } catch (const std::bad_alloc&) {
        return Failed(task.input, Failure{"cannot convert", E_OUTOFMEMORY, {}});
    }
}

void Report(BatchReport& report, const ConversionOutcome& outcome) {
    switch (outcome.result) {
    case Result::Converted: report.Done(outcome.line, outcome.pixelBytes); break;
    case Result::Failed: report.Failed(outcome.line); break;
    case Result::Skipped: report.Skipped(outcome.line); break;
    }
}

// Runs every task with up to the budget's threads as workers, reporting each
// as it ends. Each worker holds its share of the budget while it has files;
// the last ones leave theirs to the bands of the files still converting.
void RunConversions(const std::vector<ConversionTask>& tasks, ThreadBudget& budget,
                    BatchReport& report) {
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        FilterSet filters;  // this worker's own
        for (std::size_t index = next.fetch_add(1); index < tasks.size();
             index = next.fetch_add(1)) {
            Report(report, ConvertFile(tasks[index], filters));
        }
        budget.Give(1);
    };
    const auto workers = budget.TakeUpTo(static_cast<unsigned>(
        std::max<std::size_t>(1, std::min<std::size_t>(budget.Total(), tasks.size()))));
    if (workers <= 1) {
        work();
        return;
    }
    std::vector<std::jthread> pool;
    pool.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) pool.emplace_back(work);
}

// What to do about an output that exists before the run: nullopt to go on,
// or the outcome that stands in for the conversion.
std::optional<ConversionOutcome> CheckExistingOutput(const Arguments& arguments,
                                                     const std::string& input,
                                                     const std::string& output) {
    if (IsStandardStream(output) || !OutputExists(output)) return std::nullopt;
    if (arguments.existing == ExistingOutput::Keep)
        return ConversionOutcome{Result::Skipped, SkippedLine(output, "it exists"), 0};
    if (!arguments.force && !IsStandardStream(input) && IsSameFile(input, output)) {
        // Whatever the output format does not keep of the input would be lost.
        return Failed(output, Failure{"refused",
                                      E_INVALIDARG,
                                      {"it is the input " + input +
                                       " itself; a conversion in place loses what the format "
                                       "does not keep (--force to do it anyway)"}});
    }
    if (arguments.existing == ExistingOutput::Ask && !AskToReplace(output))
        return ConversionOutcome{Result::Skipped, SkippedLine(output, "not replaced"), 0};
    return std::nullopt;
}

int ConvertOne(const Arguments& arguments, const ModuleCatalog& catalog) {
    const std::string& input = arguments.files[0];
    const std::string& output = arguments.files[1];
    std::string error;
    // A name with the extension --to gives stands for standard output.
    const auto outputFormat = OutputFormatFor(
        IsStandardStream(output) ? "-." + *arguments.toExtension : output, catalog, error);
    if (!outputFormat) return ReportUsageError(error);
    ConversionTask task{input,
                        output,
                        {},
                        *outputFormat,
                        nullptr,
                        false,
                        arguments.existing == ExistingOutput::Keep};
    std::vector<std::uint8_t> inputBytes;
    FilterSet filters;
    ConversionOutcome outcome;
    if (IsStandardStream(input)) {
        Failure failure;
        const auto format = ReadPipedInput(catalog, filters, inputBytes, "cannot load", failure);
        if (!format) {
            PrintError(FormatErrorLine(input, failure));
            return 1;
        }
        task.inputFormat = *format;
        task.inputBytes = &inputBytes;
    } else {
        const auto format = InputFormatFor(input, catalog, error);
        if (!format) return ReportUsageError(ExplainUnreadableName(input, error));
        task.inputFormat = *format;
    }
    if (auto early = CheckExistingOutput(arguments, input, output)) {
        outcome = std::move(*early);
    } else {
        // This thread converts: its share of the budget is taken.
        const ThreadsTaken self(RunThreadBudget(), 1);
        outcome = ConvertFile(task, filters);
    }
    const bool quiet = arguments.verbosity == Verbosity::Quiet;
    switch (outcome.result) {
    case Result::Failed: PrintError(outcome.line); return 1;
    case Result::Skipped:
        if (!quiet) PrintError(outcome.line);
        return 0;
    case Result::Converted:
        if (arguments.verbosity == Verbosity::Verbose) PrintError(outcome.line);
        return 0;
    }
    return 1;
}

// FOLDER/<relative path, or the input's name, with the extension replaced>
std::string OutputPathFor(const InputFile& input, const std::string& folder,
                          const std::string& extension) {
    std::filesystem::path name = input.relative ? std::filesystem::path(*input.relative)
                                                : std::filesystem::path(input.path).filename();
    name.replace_extension(extension);
    return (std::filesystem::path(folder) / name).string();
}

int ConvertMany(const Arguments& arguments, const ModuleCatalog& catalog) {
    const std::string& folder = *arguments.outputDir;
    const InputList inputs = ListInputs(arguments.files, arguments.recursive, folder, catalog);
    std::vector<ConversionTask> tasks;
    std::vector<ConversionOutcome> early;  // reported before the workers start
    for (const std::string& line : inputs.failed) early.push_back({Result::Failed, line, 0});
    for (const std::string& line : inputs.skipped) early.push_back({Result::Skipped, line, 0});
    std::set<std::string> outputs;
    for (const InputFile& input : inputs.files) {
        const std::string output = OutputPathFor(input, folder, "." + *arguments.toExtension);
        std::string error;
        const auto inputFormat = InputFormatFor(input.path, catalog, error);
        if (!inputFormat) return ReportUsageError(ExplainUnreadableName(input.path, error));
        const auto outputFormat = OutputFormatFor(output, catalog, error);
        if (!outputFormat) return ReportUsageError(error);
        // Two inputs of one name in different folders would write one file:
        // the second would silently replace the first.
        if (!outputs.insert(std::filesystem::path(output).lexically_normal().string()).second) {
            early.push_back(Failed(
                input.path,
                Failure{
                    "skipped", E_INVALIDARG, {output + " is the output of an earlier input too"}}));
            continue;
        }
        if (auto outcome = CheckExistingOutput(arguments, input.path, output)) {
            early.push_back(std::move(*outcome));
            continue;
        }
        tasks.push_back({input.path, output, *inputFormat, *outputFormat, nullptr,
                         input.relative.has_value(), arguments.existing == ExistingOutput::Keep});
    }
    if (arguments.verbosity == Verbosity::Verbose) {
        for (const std::string& note : inputs.notes) PrintError(note);
    }
    std::error_code code;
    std::filesystem::create_directories(folder, code);
    if (code || !std::filesystem::is_directory(folder)) {
        PrintError(
            FormatErrorLine(folder, Failure{"cannot make the output folder",
                                            E_FAIL,
                                            {code ? code.message() : "it is not a folder"}}));
        return 1;
    }
    BatchReport report(early.size() + tasks.size(), arguments.verbosity,
                       BatchReport::Kind::Conversion);
    for (const ConversionOutcome& outcome : early) Report(report, outcome);
    RunConversions(tasks, RunThreadBudget(), report);
    report.Finish();
    return report.Counts().failed == 0 ? 0 : 1;
}

}  // namespace

int RunConvertJob(const Arguments& arguments, const ModuleCatalog& catalog) {
    SetRunThreads(arguments.jobs != 0 ? arguments.jobs : std::min(sys::AvailableCores(), kMaxJobs));
    SetPngLevel(arguments.pngLevel);
    return arguments.outputDir ? ConvertMany(arguments, catalog) : ConvertOne(arguments, catalog);
}

}  // namespace zkimg
