// zk_FltTGA: the module's one class, a 2-D image filter for TGA files. Its
// operations answer for the filter; Load, ReadInfo and Save hand the work to
// the reader in import/ and the writer in export/.
#pragma once

#include <cstdint>

#include "import/reading_state.h"
#include "zk/filter.h"

// {4E5684E0-4ECC-46F2-A120-8C4010770DCA}
inline constexpr zk_GUID CLSID_FltTGA = {
    0x4E5684E0, 0x4ECC, 0x46F2, {0xA1, 0x20, 0x8C, 0x40, 0x10, 0x77, 0x0D, 0xCA}};

class zk_FltTGA final : public zk_Flt2d {
public:
    zk_FltTGA();

    HRESULT QueryInterface(const zk_GUID& id, void** object) override;
    void Destroy() override;
    bool IsTypeOf(const zk_GUID& id) override;
    std::int32_t GetFlags() override;
    const char16_t* GetFileMask(std::int32_t index) override;
    const char16_t* GetDescription() override;
    void* GetAuxItem(std::int32_t index) override;
    HRESULT Load(zk_Stream* stream, zk_Image** imageSlot, std::int32_t reserved) override;
    HRESULT Save(zk_Stream* stream, zk_Image* image, std::int32_t reserved) override;
    HRESULT ReadInfo(zk_Stream* stream, jxUnknown* properties, std::int32_t reserved) override;
    HRESULT InvokeAux(std::int32_t index) override;

private:
    ~zk_FltTGA() = default;

    // The stream, records and image of the last ReadInfo or Load.
    tga::ReadingState reading_;
};
