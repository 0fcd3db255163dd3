// The built tga.zkm opened with the platform's loader, the way a host opens it.
#pragma once

#include <string>

#include "zk/module.h"

namespace test {

class LoadedModule {
public:
    // Opens `path` and finds zk_entrypoint; Entry() is null and Error() says
    // why when either fails.
    explicit LoadedModule(const char* path);
    // Closes the module when it allows it (EP_CANUNLOAD answers 1).
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    zk_EntryPoint Entry() const { return entry_; }
    const std::string& Error() const { return error_; }

private:
    void* handle_ = nullptr;
    zk_EntryPoint entry_ = nullptr;
    std::string error_;
};

}  // namespace test
