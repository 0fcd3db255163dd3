// Loading modules: find, open, register their classes, unload when they allow it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zk/module.h"
#include "zkcore/message_buffer.h"

namespace zk {

class ZK_CORE_API Module {
public:
    // Opens the module at `path`, asks EP_INFO, enumerates EP_CLASSINFO from
    // index 0 until it answers 0 and registers each class with CreateInterface.
    // Null when the file cannot be loaded or has no entry point, with the
    // reason written to `error`, cut to fit its `errorSize` bytes and ended by
    // NUL; `error` may be null.
    static Module* Load(const char* path, char* error, std::size_t errorSize);
    // The same for C++ callers.
    static Module* Load(const std::string& path, std::string& error) {
        MessageBuffer message(path);
        Module* module = Load(path.c_str(), message.Data(), message.Size());
        if (module == nullptr) error = message.Take();
        return module;
    }

    // Unregisters the classes and closes the module, only when EP_CANUNLOAD
    // answers 1. False (module kept) otherwise.
    bool Unload();
    // Closes and deletes the module object; it must be unloadable.
    static bool Close(Module* module);

    const char* Path() const { return path_; }
    std::int32_t Info() const { return info_; }
    // The classes the module declared, in its order; none once unloaded.
    std::int32_t ClassCount() const { return classCount_; }
    const ClassInfo* ClassList() const { return classes_; }
    std::vector<ClassInfo> Classes() const {
        return std::vector<ClassInfo>(classes_, classes_ + classCount_);
    }
    bool CanUnload() const;
    zk_EntryPoint EntryPoint() const { return entryPoint_; }

    // Made only by Load: the key is the loader's own.
    class Key {
        friend class Module;
        Key() = default;
    };
    explicit Module(Key) {}
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;
    ~Module();

private:
    // The three steps of Load, in this order. Each that fails writes the
    // reason to `error` and leaves the module for its destructor to close.
    // Opens the library at path_ and finds its entry point.
    bool OpenLibrary(char* error, std::size_t errorSize);
    // Asks the entry point for EP_INFO.
    void AskInfo();
    // Asks EP_CLASSINFO for each class and registers its factory.
    bool RegisterClasses(char* error, std::size_t errorSize);
    void ForgetClasses();

    char* path_ = nullptr;
    void* handle_ = nullptr;
    zk_EntryPoint entryPoint_ = nullptr;
    std::int32_t info_ = 0;
    ClassInfo* classes_ = nullptr;
    std::int32_t classCount_ = 0;
};

// Calls `found` with the path of each file named *.zkm in the `folderCount`
// folders, in folder order, each folder sorted by name. Missing or unreadable
// folders offer nothing. E_OUTOFMEMORY when the search could not finish;
// `found` must not throw.
using ModuleFileFound = void (*)(const char* path, void* context);
ZK_CORE_API HRESULT FindModules(const char* const* folders, std::size_t folderCount,
                                ModuleFileFound found, void* context);
// The same for C++ callers: the paths found.
inline std::vector<std::string> FindModules(const std::vector<std::string>& folders) {
    std::vector<const char*> names;
    names.reserve(folders.size());
    for (const std::string& folder : folders) names.push_back(folder.c_str());
    std::vector<std::string> paths;
    FindModules(
        names.data(), names.size(),
        [](const char* path, void* context) {
            static_cast<std::vector<std::string>*>(context)->emplace_back(path);
        },
        &paths);
    return paths;
}

}  // namespace zk
