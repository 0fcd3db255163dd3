// The built tga.zkm opened with the platform's loader, the way a host opens
// it. Plain types only: the Windows side cannot see the host interface.
#pragma once

#include <string>

namespace test {

class LoadedModule {
public:
    // Opens `path` and finds zk_entrypoint; EntryAddress() is null and
    // Error() says why when either fails.
    explicit LoadedModule(const char* path);
    // Closes the module when it allows it (EP_CANUNLOAD answers 1).
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    // zk_entrypoint, to be called as a zk_EntryPoint.
    void* EntryAddress() const { return entry_; }
    const std::string& Error() const { return error_; }

private:
    void* handle_ = nullptr;
    void* entry_ = nullptr;
    std::string error_;
};

}  // namespace test
