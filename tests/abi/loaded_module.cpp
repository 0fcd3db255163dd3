#include "loaded_module.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace test {

#if defined(_WIN32)

LoadedModule::LoadedModule(const char* path) {
    HMODULE module = LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        error_ = "LoadLibraryEx failed with error " + std::to_string(GetLastError());
        return;
    }
    handle_ = module;
    FARPROC symbol = GetProcAddress(module, kEntryPointName);
    if (symbol == nullptr) {
        error_ = "no zk_entrypoint: error " + std::to_string(GetLastError());
        return;
    }
    entry_ = reinterpret_cast<zk_EntryPoint>(reinterpret_cast<void*>(symbol));
}

LoadedModule::~LoadedModule() {
    if (handle_ == nullptr) return;
    if (entry_ == nullptr || entry_(EP_CANUNLOAD, 0, nullptr) == 1)
        FreeLibrary(static_cast<HMODULE>(handle_));
}

#else

LoadedModule::LoadedModule(const char* path) {
    handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        error_ = dlerror();
        return;
    }
    entry_ = reinterpret_cast<zk_EntryPoint>(dlsym(handle_, kEntryPointName));
    if (entry_ == nullptr) error_ = dlerror();
}

LoadedModule::~LoadedModule() {
    if (handle_ == nullptr) return;
    if (entry_ == nullptr || entry_(EP_CANUNLOAD, 0, nullptr) == 1) dlclose(handle_);
}

#endif

}  // namespace test
