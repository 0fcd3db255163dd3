// CreateInterface and the registry of factories behind it.
#include "zkcore/registry.h"

#include <iterator>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "zkcore/image.h"

namespace {

struct Registration {
    zk_GUID classId;
    zk_Factory factory;
};

// Newest last: a later registration of an id hides an earlier one until it is
// removed, so two modules offering one class unload in any order.
std::mutex registryMutex;
std::vector<Registration> registrations;

HRESULT CreateImage(const zk_GUID&, void** object) {
    zk::Image* image = zk::Image::New();
    *object = image;
    return image != nullptr ? S_OK : E_OUTOFMEMORY;
}

zk_Factory FindFactory(const zk_GUID& classId) {
    const std::lock_guard<std::mutex> lock(registryMutex);
    for (auto it = registrations.rbegin(); it != registrations.rend(); ++it) {
        if (IsEqualGUID(it->classId, classId)) return it->factory;
    }
    if (IsEqualGUID(classId, CLSID_Image)) return CreateImage;
    return nullptr;
}

}  // namespace

extern "C" HRESULT CreateInterface(const zk_GUID& classId, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    const zk_Factory factory = FindFactory(classId);
    if (factory == nullptr) return E_NOINTERFACE;
    // Called outside the lock: a factory may itself create objects.
    return factory(classId, object);
}

namespace zk {

HRESULT RegisterFactory(const zk_GUID& classId, zk_Factory factory) {
    if (factory == nullptr) return E_POINTER;
    const std::lock_guard<std::mutex> lock(registryMutex);
    try {
        registrations.push_back({classId, factory});
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

void UnregisterFactory(const zk_GUID& classId, zk_Factory factory) {
    const std::lock_guard<std::mutex> lock(registryMutex);
    for (auto it = registrations.rbegin(); it != registrations.rend(); ++it) {
        if (IsEqualGUID(it->classId, classId) && it->factory == factory) {
            registrations.erase(std::next(it).base());
            return;
        }
    }
}

}  // namespace zk
