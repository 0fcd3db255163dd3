// Basic types shared by the host and every module: identifiers and result codes.
#pragma once

#include <cstdint>
#include <cstring>

// A result code: negative means failure.
using HRESULT = std::int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
// A stream read failed, or the image data cannot be used.
constexpr HRESULT ZK_E_FILEREAD = static_cast<HRESULT>(0x8006000Eu);
// Save was given no image.
constexpr HRESULT ZK_E_NOIMAGE = static_cast<HRESULT>(0x80060006u);

constexpr bool ZK_FAILED(HRESULT hr) { return hr < 0; }
constexpr bool ZK_SUCCEEDED(HRESULT hr) { return hr >= 0; }

// The host's 16-byte identifier, in the usual GUID memory layout.
struct zk_GUID {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::uint8_t data4[8];
};
static_assert(sizeof(zk_GUID) == 16);

// Two identifiers are equal when all four of their 32-bit words are equal,
// compared first word first. There is no ordering.
inline bool IsEqualGUID(const zk_GUID& a, const zk_GUID& b) {
    std::uint32_t wordsA[4];
    std::uint32_t wordsB[4];
    std::memcpy(wordsA, &a, sizeof wordsA);
    std::memcpy(wordsB, &b, sizeof wordsB);
    for (int i = 0; i < 4; ++i) {
        if (wordsA[i] != wordsB[i]) return false;
    }
    return true;
}

// The root interface of every host object.
inline constexpr zk_GUID IID_jxUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// The kind of 2-D image filters; a zk_Flt2d answers to it.
inline constexpr zk_GUID GUID_Flt2dKind = {
    0xF519AFC1, 0xD2DD, 0x4D69, {0x8B, 0xA7, 0x77, 0x0F, 0x7E, 0x2B, 0xB0, 0x47}};
// The host's raster image class.
inline constexpr zk_GUID CLSID_Image = {
    0x0BA4E618, 0x2701, 0x4E89, {0xAA, 0x56, 0x0E, 0xAC, 0x8A, 0xDF, 0x41, 0xAD}};
// The host's stream interface.
inline constexpr zk_GUID IID_zkStream = {
    0x5A3C0D21, 0x7B4E, 0x4F10, {0x9C, 0x61, 0x2D, 0x8E, 0x47, 0x15, 0xA3, 0x0B}};
