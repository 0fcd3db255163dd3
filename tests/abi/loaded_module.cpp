/*
 * Opens a shared module, finds its entry function by name and closes it on destruction, with one
 * constructor and destructor pair for Windows and one for dlopen platforms. Failures are kept as
 * text instead of thrown. The destructor first asks the module through its entry function and
 * leaves it loaded unless the answer is 1.
 */
#include "loaded_module.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstdint>

namespace test {
namespace {

using EntryPoint = std::int32_t (*)(std::uint32_t message, std::int32_t index, void* info);
constexpr std::uint32_t kCanUnload = 0x101;  // EP_CANUNLOAD
constexpr char kEntryName[] = "zk_entrypoint";

// Without an entry function there is nothing to ask, so the module may be closed.
bool MayClose(void* entry) {
    return entry == nullptr || reinterpret_cast<EntryPoint>(entry)(kCanUnload, 0, nullptr) == 1;
}

}  // namespace

#if defined(_WIN32)

LoadedModule::LoadedModule(const char* path) {
    HMODULE module = LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        error_ = "LoadLibraryEx failed with error " + std::to_string(GetLastError());
        return;
    }
    handle_ = module;
    FARPROC symbol = GetProcAddress(module, kEntryName);
    if (symbol == nullptr) {
        error_ = "no zk_entrypoint: error " + std::to_string(GetLastError());
        // handle_ is already set here, so the destructor still frees the library.
        return;
    }
    entry_ = reinterpret_cast<void*>(symbol);
}

LoadedModule::~LoadedModule() {
    if (handle_ != nullptr && MayClose(entry_)) FreeLibrary(static_cast<HMODULE>(handle_));
}

#else

LoadedModule::LoadedModule(const char* path) {
    handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        error_ = dlerror();
        return;
    }
    entry_ = dlsym(handle_, kEntryName);
    if (entry_ == nullptr) error_ = dlerror();
}

LoadedModule::~LoadedModule() {
    if (handle_ != nullptr && MayClose(entry_)) dlclose(handle_);
}

#endif

}  // namespace test
