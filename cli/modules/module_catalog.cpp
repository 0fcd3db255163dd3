/*
 * Finds the folders to search, loads the modules in them and records what each of their classes
 * can do. ModuleSearchFolders builds the folder list, and Load takes it and opens one module per
 * file name. DescribeClass then makes a trial filter object through CreateFilter and copies its
 * flags, description and masks. ClassForFile answers from those copies, so matching a name creates
 * no object. The catalog owns the loaded modules and closes them in its destructor where they
 * allow it.
 */
#include "modules/module_catalog.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <filesystem>
#include <set>
#include <utility>

#include "basics/error_collector.h"
#include "basics/paths.h"
#include "basics/text.h"
#include "platform/process.h"
#include "zkcore/module_loader.h"

namespace zkimg {
namespace {

// Bounds the mask enumeration of a module that never answers null.
constexpr std::int32_t kMaxMasks = 64;

// There are three outcomes. A class of another kind, or without a factory, keeps isFilter false
// and has no probeFailure; a filter that cannot be created keeps isFilter false and has the reason
// in probeFailure; a working one has isFilter true and its details filled in.
FilterClass DescribeClass(const ClassInfo& info) {
    FilterClass filterClass;
    filterClass.info = info;
    if (!IsEqualGUID(info.kindId, GUID_Flt2dKind) || info.factory == nullptr) return filterClass;
    Failure failure;
    const Ref<zk_Flt2d> filter = CreateFilter(filterClass, failure);
    if (!filter) {
        filterClass.probeFailure = failure;
        return filterClass;
    }
    filterClass.isFilter = true;
    filterClass.flags = filter->GetFlags();
    // Text is copied out as UTF-8 while the trial object lives, so the description does not depend
    // on it afterwards.
    filterClass.filterDescription = Utf8FromUtf16(filter->GetDescription());
    // Masks are asked for by index until the first null: a filter with two masks answers 0 and 1,
    // and null at 2 ends the loop. Index 63 is the last one asked for.
    for (std::int32_t i = 0; i < kMaxMasks; ++i) {
        const char16_t* mask = filter->GetFileMask(i);
        if (mask == nullptr) break;
        filterClass.masks.push_back(Utf8FromUtf16(mask));
    }
    return filterClass;
}

// Appends the folders of a search list ("a::b" names no folder between).
void AppendFolders(const char* searchList, std::vector<std::string>& folders) {
    // A null list adds no folders, so a caller can pass on a variable that is not set.
    if (searchList == nullptr) return;
    const std::string list = searchList;
    std::size_t start = 0;
    while (start <= list.size()) {
        // The min turns "not found" into the list's length, so the last folder needs no separator
        // after it. With a colon as separator, "a::b" gives "a" from 0 to 1, nothing at 2, then
        // "b" from 3 to 4; start becomes 5 and the loop ends.
        const auto colon = std::min(list.find(sys::kSearchPathSeparator, start), list.size());
        if (colon > start) folders.push_back(list.substr(start, colon - start));
        start = colon + 1;
    }
}

}  // namespace

const char* InstalledModuleFolders() { return ZKIMG_INSTALLED_MODULE_DIRS; }

std::string NoModulesFound(const std::vector<std::string>& folders) {
    if (folders.empty()) return "no modules found: no folder to search";
    std::string text = "no modules found in ";
    for (std::size_t i = 0; i < folders.size(); ++i) text += (i == 0 ? "" : ", ") + folders[i];
    return text;
}

std::vector<std::string> ModuleSearchFolders(const char* modulePathVariable,
                                             const std::optional<std::string>& moduleDir,
                                             const std::string& executablePath,
                                             const char* installedFolders) {
    // The order is the variable's folders, then moduleDir, then one default: the folder beside the
    // program, or the installed list when the program's path is unknown.
    std::vector<std::string> folders;
    AppendFolders(modulePathVariable, folders);
    if (moduleDir && !moduleDir->empty()) folders.push_back(*moduleDir);
    if (executablePath.empty()) {
        // Without its own folder an installed zkimg still has the one it was
        // installed with.
        AppendFolders(installedFolders, folders);
    } else {
        // Through UTF-8 on both sides: on Windows a narrow path is in the code page.
        const std::u8string program(executablePath.begin(), executablePath.end());
        const auto beside =
            std::filesystem::path(program).parent_path() / ".." / "lib" / "zk" / "modules";
        // Normalising works on the text alone: /opt/zk/bin/zkimg gives
        // /opt/zk/bin/../lib/zk/modules and then /opt/zk/lib/zk/modules. No link is followed, and
        // the folder need not exist.
        const std::u8string folder = beside.lexically_normal().u8string();
        folders.emplace_back(folder.begin(), folder.end());
    }
    return folders;
}

Ref<zk_Flt2d> CreateFilter(const FilterClass& filterClass, Failure& failure) {
    const ClassInfo& info = filterClass.info;
    // Set up before the factory runs, so that messages from either call below can go into the
    // failure.
    ErrorCollector collector;
    void* object = nullptr;
    HRESULT result = info.factory(info.classId, &object);
    if (ZK_FAILED(result) || object == nullptr) {
        // A null object with success is how a factory says it had no memory.
        failure = {"cannot create a filter object", ZK_FAILED(result) ? result : E_OUTOFMEMORY,
                   collector.Take()};
        return nullptr;
    }
    auto* unknown = static_cast<jxUnknown*>(object);
    void* filter = nullptr;
    result = unknown->QueryInterface(GUID_Flt2dKind, &filter);
    // On success QueryInterface has given `filter` a reference of its own, so the factory's is
    // dropped here. Doing it before the check covers the failing path as well, which would
    // otherwise leak the object.
    unknown->Release();
    if (ZK_FAILED(result) || filter == nullptr) {
        failure = {"the object is not an image filter", ZK_FAILED(result) ? result : E_NOINTERFACE,
                   collector.Take()};
        return nullptr;
    }
    return Ref<zk_Flt2d>(static_cast<zk_Flt2d*>(filter));
}

// Pointers from ClassForFile, and any FileFormat that holds one, end with the catalog.
ModuleCatalog::~ModuleCatalog() {
    for (LoadedModule& loaded : modules_) {
        // A module with live objects stays mapped: unloading would pull its code away.
        if (loaded.module->CanUnload()) zk::Module::Close(loaded.module);
    }
}

void ModuleCatalog::Load(const std::vector<std::string>& folders) {
    folders_ = folders;
    std::set<std::string> namesTaken;
    for (const std::string& path : zk::FindModules(folders)) {
        // The first path with a given file name wins: after /a/x.so, /b/x.so is passed over. The
        // name is taken before loading is tried, so this holds even when the first one fails to
        // load.
        if (!namesTaken.insert(LastPathComponent(path)).second) continue;
        std::string error;
        ErrorCollector collector;
        zk::Module* module = zk::Module::Load(path, error);
        if (module == nullptr) {
            // Adds what was collected to the loader's text: "E" with messages "m" and "n" becomes
            // "E; m; n".
            for (const std::string& message : collector.Take())
                error += (error.empty() ? "" : "; ") + message;
            // The loader's text names the file and the reason.
            problems_.push_back(error.empty() ? "cannot load module " + path : error);
            continue;
        }
        LoadedModule loaded{module, path, module->Info(), {}};
        // Classes that are not filters are kept too, so whoever walks Modules() has to check
        // isFilter.
        for (const ClassInfo& info : module->Classes())
            loaded.classes.push_back(DescribeClass(info));
        modules_.push_back(std::move(loaded));
    }
}

// The first match wins, in the order of loading, then of classes within a module. If two modules
// claim "*.tga", the one loaded earlier gets the file.
const FilterClass* ModuleCatalog::ClassForFile(const std::string& path) const {
    for (const LoadedModule& loaded : modules_) {
        for (const FilterClass& filterClass : loaded.classes) {
            if (!filterClass.isFilter) continue;
            for (const std::string& mask : filterClass.masks) {
                if (MaskMatches(mask, path)) return &filterClass;
            }
        }
    }
    return nullptr;
}

}  // namespace zkimg
