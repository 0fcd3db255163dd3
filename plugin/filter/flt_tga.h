// zk_FltTGA: the module's one class, a 2-D image filter for TGA files.
#pragma once

#include <cstdint>

#include "tga/records.h"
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
    friend class FltTgaInternals;  // white-box tests

    // Reading steps shared by ReadInfo, Load and the decoders.
    bool ReadExact(void* buffer, std::uint32_t count);
    bool ProbeFooter();
    bool ReadHeader();
    // False when a seek could not be made: the file ends inside what it skips.
    bool SkipIdAndColorMap(bool skipColorMap);
    // The opening of ReadInfo and Load: keep the stream, probe the footer,
    // rewind, read the header.
    bool ReadFooterAndHeader(zk_Stream* source);

    // Decoders: each expects the stream right after the header and fills `image`.
    HRESULT DecodeTrueColor24();
    HRESULT DecodeTrueColor32();
    HRESULT DecodeColorMapped();
    HRESULT DecodeGray();
    HRESULT ReadIndexRows();

    ~zk_FltTGA() = default;

    zk_Stream* stream;
    tga::TgaHeader header;
    tga::TgaFooter footer;
    tga::TgaExtension extension;
    zk_Image* image;
};
