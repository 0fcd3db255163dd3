// A module whose filter, once Save has written a little, waits for a signal
// and never finishes: it holds zkimg in the middle of writing a *.stall
// output, with the temporary file in place, for as long as a test needs.
// Loading a *.stall file holds zkimg too: the file names a FIFO, and Load
// reads it until its writer closes it, then refuses the file; a test does
// what it needs between (the run's list of files is made by then).
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <new>

#include "zk/filter.h"
#include "zk/module.h"

namespace {

constexpr zk_GUID CLSID_Stalling = {
    0x7E57C1A5, 0x0010, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10}};

std::atomic<std::int32_t> liveObjects{0};

class StallingFilter final : public zk_Flt2d {
public:
    StallingFilter() { ++liveObjects; }
    void Destroy() override {
        this->~StallingFilter();
        jxFree(this);
    }
    std::int32_t GetFlags() override { return 0; }
    const char16_t* GetFileMask(std::int32_t index) override {
        return index == 0 ? u"*.stall" : nullptr;
    }
    const char16_t* GetDescription() override { return u"stalls while saving"; }
    void* GetAuxItem(std::int32_t) override { return nullptr; }
    HRESULT Load(zk_Stream* stream, zk_Image**, std::int32_t) override {
        char fifo[4096] = {};
        std::uint32_t got = 0;
        stream->Read(fifo, sizeof fifo - 1, &got);
        const int descriptor = open(fifo, O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) return E_FAIL;
        char byte = 0;
        while (read(descriptor, &byte, 1) > 0) {
        }
        close(descriptor);
        return E_NOTIMPL;
    }
    HRESULT Save(zk_Stream* stream, zk_Image*, std::int32_t) override {
        // More than a file buffer, so some of it reaches the file.
        static const char kStart[8 << 20] = {'p', 'a', 'r', 't'};
        stream->Write(kStart, sizeof kStart, nullptr);
        for (;;) pause();
    }
    HRESULT ReadInfo(zk_Stream*, jxUnknown*, std::int32_t) override { return E_NOTIMPL; }
    HRESULT InvokeAux(std::int32_t) override { return E_NOTIMPL; }

private:
    ~StallingFilter() { --liveObjects; }
};

HRESULT CreateStalling(const zk_GUID&, void** object) {
    void* storage = jxAlloc(sizeof(StallingFilter));
    *object =
        storage != nullptr ? static_cast<jxUnknown*>(::new (storage) StallingFilter()) : nullptr;
    return storage != nullptr ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

ZK_MODULE_ENTRY std::int32_t zk_entrypoint(std::uint32_t message, std::int32_t index,
                                           ClassInfo* info) {
    switch (message) {
    case EP_INFO: return 2;
    case EP_CANUNLOAD: return liveObjects.load() == 0 ? 1 : 0;
    case EP_CLASSINFO:
        if (info == nullptr || index != 0) return 0;
        *info = {CLSID_Stalling, GUID_Flt2dKind, "stalling filter", CreateStalling};
        return 1;
    default: return 0;
    }
}
