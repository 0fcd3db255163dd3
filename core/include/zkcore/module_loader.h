// Loading modules: find, open, register their classes, unload when they allow it.
#pragma once

#include <string>
#include <vector>

#include "zk/module.h"

namespace zk {

class ZK_CORE_API Module {
public:
    // Opens the module at `path`, asks EP_INFO, enumerates EP_CLASSINFO from
    // index 0 until it answers 0 and registers each class with CreateInterface.
    // Null with `error` set when the file cannot be loaded or has no entry point.
    static Module* Load(const std::string& path, std::string& error);

    // Unregisters the classes and closes the module, only when EP_CANUNLOAD
    // answers 1. False (module kept) otherwise.
    bool Unload();
    // Closes and deletes the module object; it must be unloadable.
    static bool Close(Module* module);

    const std::string& Path() const { return path_; }
    std::int32_t Info() const { return info_; }
    const std::vector<ClassInfo>& Classes() const { return classes_; }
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
    std::string path_;
    void* handle_ = nullptr;
    zk_EntryPoint entryPoint_ = nullptr;
    std::int32_t info_ = 0;
    std::vector<ClassInfo> classes_;
};

// The files named *.zkm in each folder, in folder order, each folder sorted by name.
ZK_CORE_API std::vector<std::string> FindModules(const std::vector<std::string>& folders);

}  // namespace zk
