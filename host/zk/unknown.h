// The root class of every host object, and the value holder of its properties.
#pragma once

#include <atomic>
#include <cstdint>

#include "zk/api.h"

// A property value: made empty on the stack, filled with Init, passed by
// reference, then destroyed.
class zk_value {
public:
    enum class Kind : std::uint32_t { Empty = 0, UInt32 = 1 };

    zk_value() = default;
    void Init(std::uint32_t number) {
        kind_ = Kind::UInt32;
        number_ = number;
    }
    Kind GetKind() const { return kind_; }
    bool IsEmpty() const { return kind_ == Kind::Empty; }
    std::uint32_t GetUInt32() const { return number_; }

private:
    Kind kind_ = Kind::Empty;
    std::uint32_t number_ = 0;
};

namespace zk {
class PropertyMap;  // the core's own; objects hold only a pointer
}

// Operations in table order. There is no virtual destructor: an object ends
// through Destroy, which each concrete class defines.
class ZK_CORE_API jxUnknown {
public:
    jxUnknown();
    jxUnknown(const jxUnknown&) = delete;
    jxUnknown& operator=(const jxUnknown&) = delete;

    // IID_jxUnknown gives the object itself with one more reference; any
    // other id stores null and answers E_NOINTERFACE.
    virtual HRESULT QueryInterface(const zk_GUID& id, void** object);
    virtual std::uint32_t AddRef();
    // Dropping the last reference calls Destroy.
    virtual std::uint32_t Release();
    virtual void Destroy() = 0;
    virtual bool IsTypeOf(const zk_GUID& id);
    // E_INVALIDARG when the property was never set.
    virtual HRESULT GetValue(std::uint32_t id, zk_value& value);
    virtual HRESULT SetValue(std::uint32_t id, zk_value& value);

protected:
    // Releases the property map; run by a concrete class's Destroy.
    ~jxUnknown();

private:
    std::atomic<std::uint32_t> referenceCount_;
    zk::PropertyMap* properties_ = nullptr;
};
