/*
 * Turns image bytes held in a vector into decoded images or sizes, and images back into bytes,
 * through either the PNG code or a module's filter. ReadPipedInput fills the vector from standard
 * input and has SniffFormat choose a format from the content; that FileFormat then steers the
 * later read, size and write calls. Each read makes a new stream over the vector, so how far one
 * attempt got has no effect on the next. Filters come from the FilterSet the caller passes to each
 * step.
 */
#include "piped_images.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "standard_streams.h"
#include "system.h"
#include "zkcore/image.h"
#include "zkcore/memory_stream.h"

namespace zkimg {
namespace {

bool HasPngSignature(const std::vector<std::uint8_t>& bytes) {
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The size test comes first, so memcmp never reads past the end of an input shorter than eight
    // bytes.
    return bytes.size() >= sizeof kSignature &&
           std::memcmp(bytes.data(), kSignature, sizeof kSignature) == 0;
}

Ref<zk::MemoryStream> StreamOver(const std::vector<std::uint8_t>& bytes) {
    // Standard input is read within a 2 GiB limit, so the size fits.
    return Ref<zk::MemoryStream>(
        zk::MemoryStream::CreateOver(bytes.data(), static_cast<std::uint32_t>(bytes.size())));
}

}  // namespace

// PNG is settled by signature alone; otherwise the filter classes are tried in catalog order and
// the first that can read the image information wins. With classes A, B and C, where A has a probe
// failure and B cannot read the bytes, C is chosen if it can; if C fails too, the answer is B. The
// result points at the chosen class, so it must not be used once that class is gone.
std::optional<FileFormat> SniffFormat(const std::vector<std::uint8_t>& bytes,
                                      const ModuleCatalog& catalog, FilterSet& filters,
                                      std::string& error) {
    if (HasPngSignature(bytes)) return FileFormat{FileKind::Png, nullptr};
    const FilterClass* first = nullptr;
    for (const LoadedModule& module : catalog.Modules()) {
        for (const FilterClass& filterClass : module.classes) {
            if (!filterClass.isFilter || filterClass.probeFailure) continue;
            // Remembered before the filter is obtained, so a class whose filter cannot be had
            // still counts as the fallback.
            if (first == nullptr) first = &filterClass;
            // A refusal here only means that the next class is tried, so its reason is dropped.
            Failure ignored;
            zk_Flt2d* filter = filters.Get(filterClass, ignored);
            if (filter == nullptr) continue;
            ImageSize size;
            const Ref<zk::MemoryStream> stream = StreamOver(bytes);
            if (stream && ReadInfoFromStream(*filter, *stream, size, ignored))
                return FileFormat{FileKind::Filter, &filterClass};
        }
    }
    // No class recognised the bytes. Naming the first one lets the later load fail with that
    // filter's own reason.
    if (first != nullptr) return FileFormat{FileKind::Filter, first};
    error = "standard input is not a PNG file, and no module is there to read it";
    return std::nullopt;
}

std::optional<FileFormat> ReadPipedInput(const ModuleCatalog& catalog, FilterSet& filters,
                                         std::vector<std::uint8_t>& bytes, const char* what,
                                         Failure& failure) {
    std::optional<FileFormat> format;
    if (ReadStandardInput(StandardInputLimit(zk::ImageByteLimit()), bytes, failure)) {
        std::string error;
        format = SniffFormat(bytes, catalog, filters, error);
        if (!format) failure = {what, ZK_E_FILEREAD, {error}};
    }
    // Replaces the heading ReadStandardInput put there with the caller's; it is set on success
    // too, so the optional, not `failure`, tells the outcome.
    failure.what = what;
    return format;
}

Ref<zk_Image> ReadImageFromMemory(const std::vector<std::uint8_t>& bytes, const FileFormat& format,
                                  FilterSet& filters, Failure& failure) {
    const Ref<zk::MemoryStream> stream = StreamOver(bytes);
    if (!stream) {
        failure = {"cannot load", E_OUTOFMEMORY, {}};
        return nullptr;
    }
    // Must come before the class is dereferenced: SniffFormat leaves filterClass null for PNG.
    if (format.kind == FileKind::Png) return ReadPngFrom(*stream, failure);
    zk_Flt2d* filter = filters.Get(*format.filterClass, failure);
    if (filter == nullptr) return nullptr;
    return LoadFromStream(*filter, format.filterClass->info.classId, *stream, failure);
}

bool ReadSizeFromMemory(const std::vector<std::uint8_t>& bytes, const FileFormat& format,
                        FilterSet& filters, ImageSize& size, Failure& failure) {
    const Ref<zk::MemoryStream> stream = StreamOver(bytes);
    if (!stream) {
        failure = {"cannot read the image information", E_OUTOFMEMORY, {}};
        return false;
    }
    if (format.kind == FileKind::Png) return ReadPngSizeFrom(*stream, size, failure);
    zk_Flt2d* filter = filters.Get(*format.filterClass, failure);
    if (filter == nullptr) return false;
    return ReadInfoFromStream(*filter, *stream, size, failure);
}

bool WriteImageToMemory(zk_Image& image, const FileFormat& format, FilterSet& filters,
                        std::vector<std::uint8_t>& bytes, Failure& failure) {
    if (format.kind == FileKind::Filter) {
        zk_Flt2d* filter = filters.Get(*format.filterClass, failure);
        if (filter == nullptr) return false;
        const Ref<zk::MemoryStream> stream(zk::MemoryStream::New());
        if (!stream) {
            failure = {"cannot write", E_OUTOFMEMORY, {}};
            return false;
        }
        if (!SaveToStream(*filter, format.filterClass->info.classId, image, *stream, failure))
            return false;
        // Assigned only after the whole save succeeded, so a failed one leaves the caller's bytes
        // as they were.
        bytes = stream->Bytes();
        return true;
    }
    sys::CapturedFile memory;
    if (memory.File() == nullptr) {
        failure = {"cannot write", E_OUTOFMEMORY, {}};
        return false;
    }
    // Filter was handled above, so whatever is not PNG here is written as PAM.
    const bool written = format.kind == FileKind::Png ? WritePngTo(image, memory.File(), failure)
                                                      : WritePamTo(image, memory.File(), failure);
    // Finish runs only after a successful write; otherwise the writer's own failure is kept.
    if (written && !memory.Finish(bytes)) {
        failure = {"cannot write", E_OUTOFMEMORY, {}};
        return false;
    }
    return written;
}

}  // namespace zkimg
