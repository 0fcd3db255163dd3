// Shared libraries through dlopen.
#include <dlfcn.h>

#include <cstring>
#include <string>

#include "errors/message.h"
#include "modules/system_library.h"

namespace zk::detail {
namespace {

// dlerror hands out its text once and then forgets it, so it is called a single time and the
// result kept.
void WriteLoaderError(char* reason, std::size_t reasonSize) {
    const char* text = dlerror();
    WriteMessage(reason, reasonSize, "%s", text != nullptr ? text : "unknown reason");
}

}  // namespace

void* OpenSystemLibrary(const char* path, char* reason, std::size_t reasonSize) {
    // A bare file name would send dlopen searching the library path.
    std::string named;
    try {
        // "a.zkm" becomes "./a.zkm", while "mods/a.zkm" already has a slash and passes unchanged.
        named = std::strchr(path, '/') == nullptr ? std::string("./") + path : std::string(path);
    } catch (...) {
        WriteMessage(reason, reasonSize, "out of memory");
        return nullptr;
    }
    dlerror();
    // RTLD_NOW makes an unresolved symbol fail here, with a reason, instead of at some later call.
    // RTLD_LOCAL keeps the library's symbols from resolving those of libraries loaded afterwards.
    void* library = dlopen(named.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) WriteLoaderError(reason, reasonSize);
    return library;
}

void* FindExport(void* library, const char* name, char* reason, std::size_t reasonSize) {
    // Drops any older error, so the reason reported belongs to this lookup.
    dlerror();
    void* symbol = dlsym(library, name);
    if (symbol == nullptr) WriteLoaderError(reason, reasonSize);
    return symbol;
}

void CloseSystemLibrary(void* library) {
    if (library != nullptr) dlclose(library);
}

}  // namespace zk::detail
