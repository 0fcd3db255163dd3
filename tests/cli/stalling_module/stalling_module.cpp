// A module whose filter, once Save has written a little, waits for a signal
// and never finishes: it holds zkimg in the middle of writing a *.stall
// output, with the temporary file in place, for as long as a test needs.
// Its second filter writes *.gate outputs, each once the test lets it: Save
// connects to the UNIX socket $ZK_TEST_GATE and waits for a byte, so a test
// that accepts one connection at a time knows which output zkimg is at.
// Loading a *.stall file holds zkimg too: the file names a FIFO, and Load
// reads it until its writer closes it, then refuses the file; a test does
// what it needs between (the run's list of files is made by then).
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

constexpr zk_GUID CLSID_Gate = {
    0x7E57C1A5, 0x0011, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x11}};

// Waits at $ZK_TEST_GATE until the test sends a byte; false when it cannot.
bool PassGate() {
    const char* path = std::getenv("ZK_TEST_GATE");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t length = path != nullptr ? std::strlen(path) : 0;
    if (length == 0 || length >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path, length + 1);
    const int gate = socket(AF_UNIX, SOCK_STREAM, 0);
    if (gate < 0) return false;
    char byte = 0;
    const bool passed =
        connect(gate, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        read(gate, &byte, 1) == 1;
    close(gate);
    return passed;
}

class GateFilter final : public zk_Flt2d {
public:
    GateFilter() { ++liveObjects; }
    void Destroy() override {
        this->~GateFilter();
        jxFree(this);
    }
    std::int32_t GetFlags() override { return 0; }
    const char16_t* GetFileMask(std::int32_t index) override {
        return index == 0 ? u"*.gate" : nullptr;
    }
    const char16_t* GetDescription() override { return u"waits for the test while saving"; }
    void* GetAuxItem(std::int32_t) override { return nullptr; }
    HRESULT Load(zk_Stream*, zk_Image**, std::int32_t) override { return E_NOTIMPL; }
    HRESULT Save(zk_Stream* stream, zk_Image*, std::int32_t) override {
        if (!PassGate()) return E_FAIL;
        return stream->Write("gate", 4, nullptr);
    }
    HRESULT ReadInfo(zk_Stream*, jxUnknown*, std::int32_t) override { return E_NOTIMPL; }
    HRESULT InvokeAux(std::int32_t) override { return E_NOTIMPL; }

private:
    ~GateFilter() { --liveObjects; }
};

template <typename Filter>
HRESULT Create(const zk_GUID&, void** object) {
    void* storage = jxAlloc(sizeof(Filter));
    *object = storage != nullptr ? static_cast<jxUnknown*>(::new (storage) Filter()) : nullptr;
    return storage != nullptr ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

ZK_MODULE_ENTRY std::int32_t zk_entrypoint(std::uint32_t message, std::int32_t index,
                                           ClassInfo* info) {
    switch (message) {
    case EP_INFO: return 2;
    case EP_CANUNLOAD: return liveObjects.load() == 0 ? 1 : 0;
    case EP_CLASSINFO:
        if (info == nullptr) return 0;
        if (index == 0) {
            *info = {CLSID_Stalling, GUID_Flt2dKind, "stalling filter", Create<StallingFilter>};
            return 1;
        }
        if (index == 1) {
            *info = {CLSID_Gate, GUID_Flt2dKind, "gate filter", Create<GateFilter>};
            return 1;
        }
        return 0;
    default: return 0;
    }
}
