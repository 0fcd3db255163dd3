// The modules zkimg finds, the classes they offer, and which filter class
// handles a file name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "basics/failure.h"
#include "basics/object_ref.h"
#include "zk/filter.h"
#include "zk/module.h"

namespace zk {
class Module;
}

namespace zkimg {

// One class of a module, with the answers of a filter object made to ask.
struct FilterClass {
    ClassInfo info{};
    bool isFilter = false;  // its objects answer to GUID_Flt2dKind
    std::vector<std::string> masks;
    std::string filterDescription;
    std::int32_t flags = 0;
    // Why no filter object could be asked, when that failed.
    std::optional<Failure> probeFailure;
};

struct LoadedModule {
    zk::Module* module = nullptr;
    std::string path;
    std::int32_t info = 0;
    std::vector<FilterClass> classes;
};

// The folders to search, in order: each of `modulePathVariable` (the value
// of ZK_MODULE_PATH, colon-separated, may be null), `moduleDir`, then
// `<folder of executablePath>/../lib/zk/modules`; when the executable's path
// is unknown ("": no /proc in a chroot, say), each of `installedFolders`
// (separated as ZK_MODULE_PATH is) in its place.
std::vector<std::string> ModuleSearchFolders(const char* modulePathVariable,
                                             const std::optional<std::string>& moduleDir,
                                             const std::string& executablePath,
                                             const char* installedFolders);

// The module folders of the installation zkimg was built for, as
// ModuleSearchFolders takes them.
const char* InstalledModuleFolders();

// "no modules found in A, B": what a run that needed a module says, naming
// every folder searched.
std::string NoModulesFound(const std::vector<std::string>& folders);

// Creates an object of `filterClass` and asks it for the filter operations.
Ref<zk_Flt2d> CreateFilter(const FilterClass& filterClass, Failure& failure);

class ModuleCatalog {
public:
    ModuleCatalog() = default;
    // Unloads every module that allows it; the others stay loaded.
    ~ModuleCatalog();
    ModuleCatalog(const ModuleCatalog&) = delete;
    ModuleCatalog& operator=(const ModuleCatalog&) = delete;

    // Loads the *.zkm files of `folders`. A module name found earlier hides
    // the same name in a later folder. Modules that cannot be loaded are
    // listed in Problems().
    void Load(const std::vector<std::string>& folders);

    const std::vector<std::string>& Folders() const { return folders_; }
    const std::vector<LoadedModule>& Modules() const { return modules_; }
    const std::vector<std::string>& Problems() const { return problems_; }

    // The first filter class, in search order, with a file mask that matches
    // `path`; null when none does.
    const FilterClass* ClassForFile(const std::string& path) const;

private:
    std::vector<std::string> folders_;
    std::vector<LoadedModule> modules_;
    std::vector<std::string> problems_;
};

}  // namespace zkimg
