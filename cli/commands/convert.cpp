// zkimg convert: one input to one output, or many inputs into a folder on
// worker threads, each with its own filter objects, with a progress line on
// a terminal and a summary. Each file is read whole, written beside its
// target and renamed into place; standard input is read whole first, and
// standard output gets the file once it is whole.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "budget/memory_budget.h"
#include "budget/thread_budget.h"
#include "codecs/png/overlapped_conversion.h"
#include "codecs/registry.h"
#include "commands/commands.h"
#include "output/output_files.h"
#include "output/output_policy.h"
#include "output/output_targets.h"
#include "pipes/piped_images.h"
#include "pipes/standard_streams.h"
#include "platform/system.h"
#include "report/batch_report.h"
#include "report/console.h"
#include "walk/input_list.h"
#include "zkcore/image.h"

namespace zkimg {
namespace {

// The folders a batch makes for its outputs, so that a batch that fails
// leaves none of them behind empty; a folder that was there before is never
// among them.
class MadeFolders {
public:
    // Makes `folder` and whatever of its parents is missing.
    bool Make(const std::filesystem::path& folder, std::error_code& code) {
        std::filesystem::path at = folder.lexically_normal();
        if (!at.has_filename()) at = at.parent_path();
        std::vector<std::filesystem::path> missing;
        for (; !at.empty() && !std::filesystem::exists(std::filesystem::symlink_status(at, code));
             at = at.parent_path()) {
            missing.push_back(at);
            if (at == at.parent_path()) break;
        }
        code.clear();
        for (auto part = missing.rbegin(); part != missing.rend(); ++part) {
            // Another worker may make the same folder meanwhile: that is no failure.
            if (!std::filesystem::create_directory(*part, code)) {
                if (code) return false;
                continue;
            }
            const std::lock_guard<std::mutex> lock(mutex_);
            made_.push_back(*part);
        }
        return true;
    }

    // Removes the folders made here that are still empty, the deepest first.
    void RemoveEmpty() {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (auto folder = made_.rbegin(); folder != made_.rend(); ++folder) {
            std::error_code code;
            if (std::filesystem::is_directory(std::filesystem::symlink_status(*folder, code)) &&
                std::filesystem::is_empty(*folder, code) && !code)
                std::filesystem::remove(*folder, code);
        }
        made_.clear();
    }

private:
    std::mutex mutex_;
    std::vector<std::filesystem::path> made_;  // in the order made: parents first
};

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

bool MakeFolderOf(const std::string& path, MadeFolders& folders, Failure& failure) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) return true;
    std::error_code code;
    if (folders.Make(folder, code)) return true;
    failure = {"cannot make the folder", E_FAIL, {folder.string() + ": " + code.message()}};
    return false;
}

ConversionOutcome WriteToStandardOutput(zk_Image& image, const ConversionTask& task,
                                        CodecSet& codecs, std::uint64_t pixelBytes) {
    Failure failure;
    std::vector<std::uint8_t> bytes;
    Codec* codec = codecs.Get(task.outputFormat, failure);
    if (codec == nullptr || !codec->WriteToMemory(image, bytes, failure) ||
        !WriteStandardOutput(bytes, failure)) {
        return Failed(task.output, failure);
    }
    return {Result::Converted, "zkimg: " + task.input + " -> -", pixelBytes};
}

// The most pixel bytes the task's image can take, from its header: four a
// pixel (Bgra32, the widest format) until the load tells the format, within
// the image byte limit. A header that cannot be read says nothing, so then
// the limit: the load that follows most likely fails at once.
std::uint64_t MostPixelBytes(const ConversionTask& task, CodecSet& codecs) {
    ImageSize size;
    Failure ignored;
    Codec* codec = codecs.Get(task.inputFormat, ignored);
    const bool known =
        codec != nullptr &&
        (task.inputBytes != nullptr
             ? ReadSizeFromMemory(*task.inputBytes, *codec, size, ignored)
             : codec->ReadFileSize(task.input, size, ignored,
                                   task.inputIdentity ? &*task.inputIdentity : nullptr));
    const std::uint64_t limit = zk::ImageByteLimit();
    return known ? std::min(limit, PixelBytes(size, Bgra32)) : limit;
}

// `budget` holds the image's pixels while they live. Where workers share it
// (`shared`), the image's most bytes are waited for before it is decoded;
// a lone worker has no one to wait for and counts the image once loaded.
ConversionOutcome Convert(const ConversionTask& task, CodecSet& codecs, MemoryBudget& budget,
                          bool shared) {
    Failure failure;
    MemoryHold pixels(&budget, shared ? MostPixelBytes(task, codecs) : 0);
    Codec* reader = codecs.Get(task.inputFormat, failure);
    if (reader == nullptr) return Failed(task.input, failure);
    // A PNG file out of a module's load: one codec does both at once.
    const std::unique_ptr<Codec> overlapped =
        task.inputBytes == nullptr && !IsStandardStream(task.output)
            ? NewOverlappedPngConversion(*reader, task.outputFormat, codecs.Settings(), pixels)
            : nullptr;
    if (overlapped) reader = overlapped.get();
    const Ref<zk_Image> image =
        task.inputBytes != nullptr
            ? ReadImageFromMemory(*task.inputBytes, *reader, failure)
            : reader->ReadFile(task.input, failure,
                               task.inputIdentity ? &*task.inputIdentity : nullptr);
    if (!image) return Failed(task.input, failure);
    const std::uint64_t pixelBytes = PixelBytes({image->width, image->height}, image->format);
    pixels.Resize(pixelBytes);
    if (IsStandardStream(task.output))
        return WriteToStandardOutput(*image, task, codecs, pixelBytes);
    if (task.outputFolders != nullptr && !MakeFolderOf(task.output, *task.outputFolders, failure))
        return Failed(task.output, failure);
    const auto output = AtomicOutput::Begin(task.output, failure);
    if (!output) return Failed(task.output, failure);
    Codec* writer = overlapped ? overlapped.get() : codecs.Get(task.outputFormat, failure);
    if (writer == nullptr) return Failed(task.output, failure);
    const std::intptr_t handle = output->WriterHandle(failure);
    if (handle == -1 || !writer->Write(*image, handle, failure))
        return Failed(task.output, failure);
    bool existed = false;
    if (!output->Commit(failure, task.keepExisting ? &existed : nullptr)) {
        if (existed) return {Result::Skipped, SkippedLine(task.output, "it exists"), 0};
        return Failed(task.output, failure);
    }
    return {Result::Converted, "zkimg: " + task.input + " -> " + task.output, pixelBytes};
}

ConversionOutcome ConvertFile(const ConversionTask& task, CodecSet& codecs, MemoryBudget& budget,
                              bool shared) {
    try {
        return Convert(task, codecs, budget, shared);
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

// Runs every task with up to the thread budget's threads as workers,
// reporting each as it ends; the images they hold at once stay within
// `memory`. Each worker holds its share of the threads while it has files;
// the last ones leave theirs to the bands of the files still converting.
void RunConversions(const std::vector<ConversionTask>& tasks, const CodecSettings& settings,
                    ThreadBudget& threads, MemoryBudget& memory, BatchReport& report) {
    const auto workers = threads.TakeUpTo(static_cast<unsigned>(
        std::max<std::size_t>(1, std::min<std::size_t>(threads.Total(), tasks.size()))));
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        CodecSet codecs(settings);  // this worker's own
        for (std::size_t index = next.fetch_add(1); index < tasks.size() && !OutputsStopped();
             index = next.fetch_add(1)) {
            const ConversionOutcome outcome =
                ConvertFile(tasks[index], codecs, memory, workers > 1);
            // Once the run is ending, nothing more is said: what fails then
            // fails because of the signal.
            if (OutputsStopped()) break;
            Report(report, outcome);
        }
        threads.Give(1);
    };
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
    if (IsStandardStream(output) || !sys::PathExists(output)) return std::nullopt;
    if (arguments.existing == ExistingOutput::Keep)
        return ConversionOutcome{Result::Skipped, SkippedLine(output, "it exists"), 0};
    // Standard input counts too when it is the output file, redirected.
    const bool fromStandardInput = IsStandardStream(input);
    if (!arguments.force &&
        (fromStandardInput ? sys::StandardInputIs(output) : sys::IsSameFile(input, output))) {
        // Whatever the output format does not keep of the input would be lost.
        const std::string named = fromStandardInput ? "- (standard input)" : input;
        return Failed(output, Failure{"refused",
                                      E_INVALIDARG,
                                      {"it is the input " + named +
                                       " itself; a conversion in place loses what the format "
                                       "does not keep (--force to do it anyway)"}});
    }
    if (arguments.existing == ExistingOutput::Ask && !AskToReplace(output))
        return ConversionOutcome{Result::Skipped, SkippedLine(output, "not replaced"), 0};
    return std::nullopt;
}

// The name an error line gives the format of --to: "--to jpg".
std::string ToOption(const Arguments& arguments) { return "--to " + *arguments.toExtension; }

int ConvertOne(const Arguments& arguments, const ModuleCatalog& catalog) {
    const std::string& input = arguments.files[0];
    const std::string& output = arguments.files[1];
    // Each name no format takes gets its line, before anything is read.
    bool refused = false;
    Failure failure;
    std::optional<FileFormat> inputFormat;
    if (!IsStandardStream(input)) {
        inputFormat = InputFormatFor(input, catalog, failure);
        if (!inputFormat) {
            ExplainUnreadableName(input, failure);
            PrintError(FormatErrorLine(input, failure));
            refused = true;
        }
    }
    // --to names the format of standard output.
    const auto outputFormat =
        IsStandardStream(output)
            ? OutputFormatForExtension(*arguments.toExtension, catalog, failure)
            : OutputFormatFor(output, catalog, failure);
    if (!outputFormat) {
        PrintError(
            FormatErrorLine(IsStandardStream(output) ? ToOption(arguments) : output, failure));
        refused = true;
    }
    if (refused) return 1;
    ConversionTask task{input,
                        output,
                        {},
                        *outputFormat,
                        nullptr,
                        nullptr,
                        arguments.existing == ExistingOutput::Keep,
                        std::nullopt};
    ChunkedBytes inputBytes;
    CodecSet codecs(CodecSettings{arguments.pngLevel});
    std::optional<ConversionOutcome> early;
    if (IsStandardStream(input)) {
        // Before standard input is read: a run that writes nothing reads none of it.
        early = CheckExistingOutput(arguments, input, output);
        if (!early) {
            const auto format = ReadPipedInput(catalog, codecs, inputBytes, "cannot load", failure);
            if (!format) {
                PrintError(FormatErrorLine(input, failure));
                return 1;
            }
            task.inputFormat = *format;
            task.inputBytes = &inputBytes;
        }
    } else {
        task.inputFormat = *inputFormat;
        early = CheckExistingOutput(arguments, input, output);
    }
    ConversionOutcome outcome;
    if (early) {
        outcome = std::move(*early);
    } else {
        // This thread converts: its share of the threads is taken.
        const ThreadsTaken self(RunThreadBudget(), 1);
        outcome = ConvertFile(task, codecs, RunMemoryBudget(), false);
    }
    if (OutputsStopped()) WaitForTheEnd();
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
    // A format no module writes fails every file alike: it is told once, and
    // nothing is walked, read or made.
    Failure failure;
    if (!OutputFormatForExtension(*arguments.toExtension, catalog, failure)) {
        PrintError(FormatErrorLine(ToOption(arguments), failure));
        return 1;
    }
    const InputList inputs = ListInputs(arguments.files, arguments.recursive, folder, catalog);
    std::vector<ConversionTask> tasks;
    std::vector<ConversionOutcome> early;  // reported before the workers start
    for (const std::string& line : inputs.failed) early.push_back({Result::Failed, line, 0});
    for (const std::string& line : inputs.skipped) early.push_back({Result::Skipped, line, 0});
    std::set<std::string> outputs;
    // Every input first: an output may lead to one listed after its own.
    OutputTargets targets;
    for (const InputFile& input : inputs.files) targets.AddInput(input.path, input.identity);
    MadeFolders madeFolders;
    for (std::size_t index = 0; index < inputs.files.size(); ++index) {
        const InputFile& input = inputs.files[index];
        const std::string output = OutputPathFor(input, folder, "." + *arguments.toExtension);
        // A file no format takes fails alone; the batch goes on.
        const auto inputFormat = InputFormatFor(input.path, catalog, failure);
        if (!inputFormat) {
            ExplainUnreadableName(input.path, failure);
            early.push_back(Failed(input.path, failure));
            continue;
        }
        const auto outputFormat = OutputFormatFor(output, catalog, failure);
        if (!outputFormat) {
            early.push_back(Failed(output, failure));
            continue;
        }
        // Two inputs of one name in different folders would write one file:
        // the second would silently replace the first.
        if (!outputs.insert(std::filesystem::path(output).lexically_normal().string()).second) {
            early.push_back(Failed(
                input.path,
                Failure{
                    "skipped", E_INVALIDARG, {output + " is the output of an earlier input too"}}));
            continue;
        }
        // Judged by the file the name leads to, unless -n keeps what is there.
        std::optional<OutputTarget> target;
        if (arguments.existing != ExistingOutput::Keep || !sys::PathExists(output)) {
            target = OutputTargets::Resolve(output);
            if (auto refusal = targets.Refusal(*target, index)) {
                early.push_back(Failed(output, *refusal));
                continue;
            }
        }
        if (auto outcome = CheckExistingOutput(arguments, input.path, output)) {
            early.push_back(std::move(*outcome));
            continue;
        }
        if (target) targets.Claim(std::move(*target), index);
        tasks.push_back({input.path, output, *inputFormat, *outputFormat, nullptr,
                         input.relative ? &madeFolders : nullptr,
                         arguments.existing == ExistingOutput::Keep, input.identity});
    }
    if (arguments.verbosity == Verbosity::Verbose) {
        for (const std::string& note : inputs.notes) PrintError(note);
    }
    std::error_code code;
    if (!madeFolders.Make(folder, code) || !std::filesystem::is_directory(folder)) {
        madeFolders.RemoveEmpty();
        PrintError(
            FormatErrorLine(folder, Failure{"cannot make the output folder",
                                            E_FAIL,
                                            {code ? code.message() : "it is not a folder"}}));
        return 1;
    }
    BatchReport report(early.size() + tasks.size(), arguments.verbosity,
                       BatchReport::Kind::Conversion);
    for (const ConversionOutcome& outcome : early) Report(report, outcome);
    RunConversions(tasks, CodecSettings{arguments.pngLevel}, RunThreadBudget(), RunMemoryBudget(),
                   report);
    // A run told to end prints no summary: the progress line, if any, says
    // how far it came.
    if (OutputsStopped()) WaitForTheEnd();
    const bool failed = report.Counts().failed != 0;
    // A batch that failed leaves no folder of its own making that holds nothing.
    if (failed) madeFolders.RemoveEmpty();
    report.Finish();
    return failed ? 1 : 0;
}

}  // namespace

int RunConvertCommand(const Arguments& arguments, const ModuleCatalog& catalog) {
    SetRunThreads(arguments.jobs != 0 ? arguments.jobs : std::min(sys::AvailableCores(), kMaxJobs));
    SetRunMemory(MemoryBudgetBytes(arguments));
    return arguments.outputDir ? ConvertMany(arguments, catalog) : ConvertOne(arguments, catalog);
}

}  // namespace zkimg
