// zk::Module: opens a module, registers the classes it declares, and closes it
// again only when it says no object of it is alive.
#include "zkcore/module_loader.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "errors/message.h"
#include "modules/system_library.h"
#include "zkcore/registry.h"

namespace zk {
namespace {

// A module declaring more classes than this is taken to answer EP_CLASSINFO
// wrongly rather than to offer them all.
constexpr std::int32_t kMostClasses = 1024;

void UnregisterAll(const ClassInfo* classes, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i)
        UnregisterFactory(classes[i].classId, classes[i].factory);
}

// Asks EP_CLASSINFO from index 0 until the module answers 0. False, with the
// reason written, when a class has no factory or the list does not end.
bool ReadClasses(zk_EntryPoint entryPoint, const char* path, ClassInfo* classes,
                 std::int32_t& count, char* error, std::size_t errorSize) {
    for (count = 0; count < kMostClasses; ++count) {
        ClassInfo info{};
        if (entryPoint(EP_CLASSINFO, count, &info) == 0) return true;
        if (info.factory == nullptr) {
            detail::WriteMessage(error, errorSize, "%s: class %d has no factory", path, count);
            return false;
        }
        classes[count] = info;
    }
    detail::WriteMessage(error, errorSize,
                         "%s declares more than %d classes; its entry point does not end the list",
                         path, kMostClasses);
    return false;
}

}  // namespace

Module* Module::Load(const char* path, char* error, std::size_t errorSize) {
    if (path == nullptr || path[0] == '\0') {
        detail::WriteMessage(error, errorSize, "cannot load a module: no file was named");
        return nullptr;
    }
    const auto outOfMemory = [&]() -> Module* {
        detail::WriteMessage(error, errorSize, "cannot load %s: out of memory", path);
        return nullptr;
    };
    std::unique_ptr<Module> module;
    try {
        module = std::make_unique<Module>(Key{});
    } catch (const std::bad_alloc&) {
        return outOfMemory();
    }
    const std::size_t pathBytes = std::strlen(path) + 1;
    module->path_ = static_cast<char*>(std::malloc(pathBytes));
    // Room for the most classes a module may declare, given back once counted.
    module->classes_ = static_cast<ClassInfo*>(std::malloc(sizeof(ClassInfo) * kMostClasses));
    if (module->path_ == nullptr || module->classes_ == nullptr) return outOfMemory();
    std::memcpy(module->path_, path, pathBytes);

    // A module that fails a step is closed again by its destructor.
    if (!module->OpenLibrary(error, errorSize)) return nullptr;
    module->AskInfo();
    if (!module->RegisterClasses(error, errorSize)) return nullptr;
    return module.release();
}

bool Module::OpenLibrary(char* error, std::size_t errorSize) {
    char reason[512];
    handle_ = detail::OpenSystemLibrary(path_, reason, sizeof reason);
    if (handle_ == nullptr) {
        detail::WriteMessage(error, errorSize, "cannot load %s: %s", path_, reason);
        return false;
    }
    void* symbol = detail::FindExport(handle_, kEntryPointName, reason, sizeof reason);
    if (symbol == nullptr) {
        detail::WriteMessage(error, errorSize, "%s is not a module: it has no %s (%s)", path_,
                             kEntryPointName, reason);
        return false;
    }
    entryPoint_ = reinterpret_cast<zk_EntryPoint>(symbol);
    return true;
}

void Module::AskInfo() { info_ = entryPoint_(EP_INFO, 0, nullptr); }

bool Module::RegisterClasses(char* error, std::size_t errorSize) {
    std::int32_t count = 0;
    bool usable = ReadClasses(entryPoint_, path_, classes_, count, error, errorSize);
    for (std::int32_t done = 0; usable && done < count; ++done) {
        const ClassInfo& info = classes_[done];
        if (ZK_FAILED(RegisterFactory(info.classId, info.factory))) {
            detail::WriteMessage(error, errorSize, "%s: cannot register class %d: out of memory",
                                 path_, done);
            UnregisterAll(classes_, done);
            usable = false;
        }
    }
    if (!usable) {
        // Nothing of the module was created yet, so it may be closed at once.
        entryPoint_ = nullptr;
        return false;
    }
    classCount_ = count;
    if (count == 0) {
        ForgetClasses();
    } else if (void* fitted =
                   std::realloc(classes_, sizeof(ClassInfo) * static_cast<std::size_t>(count))) {
        classes_ = static_cast<ClassInfo*>(fitted);
    }
    return true;
}

void Module::ForgetClasses() {
    std::free(classes_);
    classes_ = nullptr;
    classCount_ = 0;
}

bool Module::CanUnload() const {
    return entryPoint_ == nullptr || entryPoint_(EP_CANUNLOAD, 0, nullptr) == 1;
}

bool Module::Unload() {
    if (handle_ == nullptr) return true;
    if (!CanUnload()) return false;
    UnregisterAll(classes_, classCount_);
    ForgetClasses();  // their texts live in the module
    entryPoint_ = nullptr;
    detail::CloseSystemLibrary(handle_);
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
    ForgetClasses();
    std::free(path_);
}

}  // namespace zk
