/*
 * Picks the code for a file from its name and sends reads and writes there. A caller first gets a
 * FileFormat from InputFormatFor or OutputFormatFor, then passes it on with a FilterSet. PNG and
 * PAM go to functions of their own; for the Filter kind the set supplies the filter object,
 * creating it on first use and keeping it for later files.
 */
#include "image_files.h"

#include <new>

#include "text.h"

namespace zkimg {
namespace {

std::string UnknownExtension(const std::string& path, const ModuleCatalog& catalog,
                             const char* role) {
    const std::string extension = LowerExtension(path);
    std::string error = path + ": ";
    if (extension.empty()) {
        error += "no extension to tell the " + std::string(role) + " format by";
    } else {
        error += "no module " + std::string(role == std::string("input") ? "reads" : "writes") +
                 " ." + extension + " files";
    }
    // With no modules at all, the extension is hardly the cause, so the folders searched are named
    // as well.
    if (catalog.Modules().empty()) {
        error += " (no modules found in";
        for (const std::string& folder : catalog.Folders()) error += " " + folder;
        error += ")";
    }
    return error;
}

}  // namespace

std::optional<FileFormat> InputFormatFor(const std::string& path, const ModuleCatalog& catalog,
                                         std::string& error) {
    const std::string extension = LowerExtension(path);
    // Tested before the catalog, so a module whose mask also claims .png is not asked.
    if (extension == "png") return FileFormat{FileKind::Png, nullptr};
    if (extension == "pam") {
        error = path + ": .pam files can be written, not read";
        return std::nullopt;
    }
    if (const FilterClass* filterClass = catalog.ClassForFile(path)) {
        return FileFormat{FileKind::Filter, filterClass};
    }
    error = UnknownExtension(path, catalog, "input");
    return std::nullopt;
}

std::optional<FileFormat> OutputFormatFor(const std::string& path, const ModuleCatalog& catalog,
                                          std::string& error) {
    const std::string extension = LowerExtension(path);
    if (extension == "png") return FileFormat{FileKind::Png, nullptr};
    if (extension == "pam") return FileFormat{FileKind::Pam, nullptr};
    if (const FilterClass* filterClass = catalog.ClassForFile(path)) {
        return FileFormat{FileKind::Filter, filterClass};
    }
    error = UnknownExtension(path, catalog, "output");
    return std::nullopt;
}

// Classes are matched by address, so a copy of a FilterClass would get a filter of its own. The
// set keeps ownership: the pointer stays good while the set lives, even when the vector grows,
// since only the Refs move. A failed creation is not stored, and the next call tries again.
zk_Flt2d* FilterSet::Get(const FilterClass& filterClass, Failure& failure) {
    for (const auto& [owner, filter] : filters_) {
        if (owner == &filterClass) return filter.get();
    }
    Ref<zk_Flt2d> filter = CreateFilter(filterClass, failure);
    if (!filter) return nullptr;
    filters_.emplace_back(&filterClass, std::move(filter));
    return filters_.back().second.get();
}

// `format` must come from InputFormatFor, which never yields Pam: that kind has a null
// filterClass, and it is dereferenced here.
Ref<zk_Image> ReadImage(const std::string& path, const FileFormat& format, FilterSet& filters,
                        Failure& failure) {
    if (format.kind == FileKind::Png) return ReadPng(path, failure);
    zk_Flt2d* filter = filters.Get(*format.filterClass, failure);
    if (filter == nullptr) return nullptr;
    return LoadThroughFilter(*filter, format.filterClass->info.classId, path, failure);
}

bool ReadImageSize(const std::string& path, const FileFormat& format, FilterSet& filters,
                   ImageSize& size, Failure& failure) {
    if (format.kind == FileKind::Png) return ReadPngSize(path, size, failure);
    zk_Flt2d* filter = filters.Get(*format.filterClass, failure);
    if (filter == nullptr) return false;
    return ReadInfoThroughFilter(*filter, path, size, failure);
}

bool WriteImage(zk_Image& image, const std::string& path, const FileFormat& format,
                FilterSet& filters, Failure& failure) {
    switch (format.kind) {
    case FileKind::Png: return WritePng(image, path, failure);
    case FileKind::Pam: return WritePamFile(image, path, failure);
    case FileKind::Filter: break;
    }
    zk_Flt2d* filter = filters.Get(*format.filterClass, failure);
    if (filter == nullptr) return false;
    return SaveThroughFilter(*filter, format.filterClass->info.classId, image, path, failure);
}

// Call this after opening the file and before any other operation on it, as setvbuf requires. The
// C library then works directly in `storage`, which must stay alive and unresized until the file
// is closed.
void UseLargeBuffer(std::FILE* file, std::vector<char>& storage) {
    try {
        storage.resize(kFileBufferBytes);
    } catch (const std::bad_alloc&) {
        return;  // the C library's own buffer serves, only with more calls
    }
    std::setvbuf(file, storage.data(), _IOFBF, storage.size());
}

}  // namespace zkimg
