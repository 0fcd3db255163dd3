// The base class of 2-D image filters, which read and write images in streams.
#pragma once

#include <cstdint>

#include "zk/image.h"
#include "zk/stream.h"
#include "zk/unknown.h"

// Properties a filter's ReadInfo sets.
constexpr std::uint32_t PROP_WIDTH = 1001;
constexpr std::uint32_t PROP_HEIGHT = 1002;

// Operations in table order, after the seven root operations.
class ZK_CORE_API zk_Flt2d : public jxUnknown {
public:
    // GUID_Flt2dKind gives the object with one more reference; other ids go
    // to jxUnknown.
    HRESULT QueryInterface(const zk_GUID& id, void** object) override;
    // True for GUID_Flt2dKind and the ids jxUnknown answers to.
    bool IsTypeOf(const zk_GUID& id) override;

    virtual std::int32_t GetFlags() = 0;
    virtual const char16_t* GetFileMask(std::int32_t index) = 0;
    virtual const char16_t* GetDescription() = 0;
    virtual void* GetAuxItem(std::int32_t index) = 0;
    virtual HRESULT Load(zk_Stream* stream, zk_Image** imageSlot, std::int32_t reserved) = 0;
    virtual HRESULT Save(zk_Stream* stream, zk_Image* image, std::int32_t reserved) = 0;
    virtual HRESULT ReadInfo(zk_Stream* stream, jxUnknown* properties, std::int32_t reserved) = 0;
    virtual HRESULT InvokeAux(std::int32_t index) = 0;

protected:
    ~zk_Flt2d() = default;
};
