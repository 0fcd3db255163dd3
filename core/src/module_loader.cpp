// zk::Module: opens a module, registers the classes it declares, and closes it
// again only when it says no object of it is alive.
#include "zkcore/module_loader.h"

#include <dlfcn.h>

#include <memory>

#include "zkcore/registry.h"

namespace zk {
namespace {

// A module declaring more classes than this is taken to answer EP_CLASSINFO
// wrongly rather than to offer them all.
constexpr std::int32_t kMostClasses = 1024;

std::string LastLoaderError() {
    const char* reason = dlerror();
    return reason != nullptr ? reason : "unknown reason";
}

// A bare file name would send dlopen searching the library path; a module
// is always the file named.
std::string PathForLoader(const std::string& path) {
    return path.find('/') == std::string::npos ? "./" + path : path;
}

void UnregisterAll(const std::vector<ClassInfo>& classes) {
    for (const ClassInfo& info : classes) UnregisterFactory(info.classId, info.factory);
}

}  // namespace

Module* Module::Load(const std::string& path, std::string& error) {
    if (path.empty()) {
        error = "cannot load a module: no file was named";
        return nullptr;
    }
    auto module = std::make_unique<Module>(Key{});
    module->path_ = path;
    dlerror();
    module->handle_ = dlopen(PathForLoader(path).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module->handle_ == nullptr) {
        error = "cannot load " + path + ": " + LastLoaderError();
        return nullptr;
    }
    dlerror();
    void* symbol = dlsym(module->handle_, kEntryPointName);
    if (symbol == nullptr) {
        error = path + " is not a module: it has no " + kEntryPointName + " (" + LastLoaderError() +
                ")";
        dlclose(module->handle_);
        module->handle_ = nullptr;
        return nullptr;
    }
    module->entryPoint_ = reinterpret_cast<zk_EntryPoint>(symbol);
    module->info_ = module->entryPoint_(EP_INFO, 0, nullptr);

    std::int32_t index = 0;
    for (; index < kMostClasses; ++index) {
        ClassInfo info{};
        if (module->entryPoint_(EP_CLASSINFO, index, &info) == 0) break;
        if (info.factory == nullptr) {
            error = path + ": class " + std::to_string(index) + " has no factory";
            break;
        }
        module->classes_.push_back(info);
    }
    if (error.empty() && index == kMostClasses) {
        error = path + " declares more than " + std::to_string(kMostClasses) +
                " classes; its entry point does not end the list";
    }
    for (std::size_t done = 0; error.empty() && done < module->classes_.size(); ++done) {
        const ClassInfo& info = module->classes_[done];
        if (ZK_FAILED(RegisterFactory(info.classId, info.factory))) {
            error = path + ": cannot register class " + std::to_string(done) + ": out of memory";
            UnregisterAll({module->classes_.begin(),
                           module->classes_.begin() + static_cast<std::ptrdiff_t>(done)});
        }
    }
    if (!error.empty()) {
        // Nothing of the module was created yet, so it may be closed at once.
        module->classes_.clear();
        dlclose(module->handle_);
        module->handle_ = nullptr;
        module->entryPoint_ = nullptr;
        return nullptr;
    }
    return module.release();
}

bool Module::CanUnload() const {
    return entryPoint_ == nullptr || entryPoint_(EP_CANUNLOAD, 0, nullptr) == 1;
}

bool Module::Unload() {
    if (handle_ == nullptr) return true;
    if (!CanUnload()) return false;
    UnregisterAll(classes_);
    classes_.clear();  // their texts live in the module
    entryPoint_ = nullptr;
    dlclose(handle_);
    handle_ = nullptr;
    return true;
}

bool Module::Close(Module* module) {
    if (module == nullptr) return true;
    if (!module->Unload()) return false;
    const std::unique_ptr<Module> ended(module);  // ends it
    return true;
}

Module::~Module() {
    // While objects of the module live, its code must stay mapped and its
    // classes registered; such a module is left loaded for the process.
    Unload();
}

}  // namespace zk
