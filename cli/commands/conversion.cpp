// A conversion: one file read whole, written beside its target and renamed
// into place, or sent to standard output once it is whole.
#include "commands/conversion.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <new>
#include <system_error>
#include <vector>

#include "codecs/png/overlapped_conversion.h"
#include "output/ask_to_replace.h"
#include "output/output_files.h"
#include "pipes/standard_streams.h"
#include "platform/files.h"
#include "platform/standard_io.h"
#include "report/errors.h"
#include "zkcore/image.h"

namespace zkimg {
namespace {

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
        return FailedConversion(task.output, failure);
    }
    return {ConversionResult::Converted, ConvertedMessage(task.input, "-"), pixelBytes};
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
    if (reader == nullptr) return FailedConversion(task.input, failure);
    // A PNG file out of a module's load: one codec does both at once.
    const std::unique_ptr<Codec> overlapped =
        task.inputBytes == nullptr && !IsStandardStream(task.output) && IsPng(task.outputFormat)
            ? NewOverlappedPngConversion(*reader, codecs.Settings(), pixels)
            : nullptr;
    if (overlapped) reader = overlapped.get();
    const Ref<zk_Image> image =
        task.inputBytes != nullptr
            ? ReadImageFromMemory(*task.inputBytes, *reader, failure)
            : reader->ReadFile(task.input, failure,
                               task.inputIdentity ? &*task.inputIdentity : nullptr);
    if (!image) return FailedConversion(task.input, failure);
    const std::uint64_t pixelBytes = PixelBytes({image->width, image->height}, image->format);
    pixels.Resize(pixelBytes);
    if (IsStandardStream(task.output))
        return WriteToStandardOutput(*image, task, codecs, pixelBytes);
    if (task.outputFolders != nullptr && !MakeFolderOf(task.output, *task.outputFolders, failure))
        return FailedConversion(task.output, failure);
    const auto output = AtomicOutput::Begin(task.output, failure);
    if (!output) return FailedConversion(task.output, failure);
    Codec* writer = overlapped ? overlapped.get() : codecs.Get(task.outputFormat, failure);
    if (writer == nullptr) return FailedConversion(task.output, failure);
    const std::intptr_t handle = output->WriterHandle(failure);
    if (handle == -1 || !writer->Write(*image, handle, failure))
        return FailedConversion(task.output, failure);
    bool existed = false;
    if (!output->Commit(failure, task.keepExisting ? &existed : nullptr)) {
        if (existed)
            return {ConversionResult::Skipped, SkippedMessage(task.output, "it exists"), 0};
        return FailedConversion(task.output, failure);
    }
    return {ConversionResult::Converted, ConvertedMessage(task.input, task.output), pixelBytes};
}

}  // namespace

ConversionOutcome FailedConversion(const std::string& file, const Failure& failure) {
    return {ConversionResult::Failed, FileErrorMessage(file, failure), 0};
}

ConversionOutcome ConvertFile(const ConversionTask& task, CodecSet& codecs, MemoryBudget& budget,
                              bool shared) {
    try {
        return Convert(task, codecs, budget, shared);
    } catch (const std::bad_alloc&) {
        return FailedConversion(task.input, Failure{"cannot convert", E_OUTOFMEMORY, {}});
    }
}

void ReportOutcome(BatchReport& report, const ConversionOutcome& outcome) {
    switch (outcome.result) {
    case ConversionResult::Converted: report.Done(outcome.message, outcome.pixelBytes); break;
    case ConversionResult::Failed: report.Failed(outcome.message); break;
    case ConversionResult::Skipped: report.Skipped(outcome.message); break;
    }
}

// What to do about an output that exists before the run: nullopt to go on,
// or the outcome that stands in for the conversion.
std::optional<ConversionOutcome> CheckExistingOutput(const Settings& settings,
                                                     const std::string& input,
                                                     const std::string& output) {
    if (IsStandardStream(output) || !sys::PathExists(output)) return std::nullopt;
    if (settings.existing == ExistingOutput::Keep)
        return ConversionOutcome{ConversionResult::Skipped, SkippedMessage(output, "it exists"), 0};
    // Standard input counts too when it is the output file, redirected.
    const bool fromStandardInput = IsStandardStream(input);
    if (!settings.force &&
        (fromStandardInput ? sys::StandardInputIs(output) : sys::IsSameFile(input, output))) {
        // Whatever the output format does not keep of the input would be lost.
        const std::string named = fromStandardInput ? "- (standard input)" : input;
        return FailedConversion(output,
                                Failure{"refused",
                                        E_INVALIDARG,
                                        {"it is the input " + named +
                                         " itself; a conversion in place loses what the format "
                                         "does not keep (--force to do it anyway)"}});
    }
    if (settings.existing == ExistingOutput::Ask && !AskToReplace(output))
        return ConversionOutcome{ConversionResult::Skipped, SkippedMessage(output, "not replaced"),
                                 0};
    return std::nullopt;
}

// The name an error line gives the format of --to: "--to jpg".
std::string ToOption(const Settings& settings) { return "--to " + *settings.toExtension; }

}  // namespace zkimg
