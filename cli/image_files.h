// Which code reads or writes a file, chosen by its name, and the reading and
// writing itself.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "error_line.h"
#include "module_catalog.h"
#include "object_ref.h"

namespace zkimg {

enum class FileKind { Png, Pam, Filter };

struct FileFormat {
    FileKind kind = FileKind::Png;
    const FilterClass* filterClass = nullptr;  // for FileKind::Filter
};

// The format that reads `path`: .png through libpng, anything a module's
// file mask claims through that module. Nullopt with `error` set otherwise.
std::optional<FileFormat> InputFormatFor(const std::string& path, const ModuleCatalog& catalog,
                                         std::string& error);
// The format that writes `path`: .png, .pam, or a module's.
std::optional<FileFormat> OutputFormatFor(const std::string& path, const ModuleCatalog& catalog,
                                          std::string& error);

// One thread's filter objects, one a class, made when first needed: a filter
// object serves one call at a time, so threads never share one.
class FilterSet {
public:
    zk_Flt2d* Get(const FilterClass& filterClass, Failure& failure);

private:
    std::vector<std::pair<const FilterClass*, Ref<zk_Flt2d>>> filters_;
};

Ref<zk_Image> ReadImage(const std::string& path, const FileFormat& format, FilterSet& filters,
                        Failure& failure);
// Writes to `path` as it is; atomic replacement is the caller's.
bool WriteImage(zk_Image& image, const std::string& path, const FileFormat& format,
                FilterSet& filters, Failure& failure);

}  // namespace zkimg
