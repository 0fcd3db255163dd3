// The name and message of every result code, and the name of every pixel
// format, each in one table.
#include "zkcore/result.h"

#include "zk/image.h"

namespace zk {
namespace {

// A code's name and message share one row, so adding a row here makes both lookups know the code.
struct ResultEntry {
    HRESULT code;
    const char* name;
    const char* message;
};

constexpr ResultEntry kResults[] = {
    {S_OK, "S_OK", "success"},
    {S_FALSE, "S_FALSE", "success, but less than asked for (the stream ended)"},
    {E_NOTIMPL, "E_NOTIMPL", "the operation is not implemented"},
    {E_NOINTERFACE, "E_NOINTERFACE", "the object or class is not available"},
    {E_POINTER, "E_POINTER", "a required pointer was null"},
    {E_FAIL, "E_FAIL", "the operation failed"},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY", "not enough memory"},
    {E_INVALIDARG, "E_INVALIDARG", "an argument is not valid"},
    {ZK_E_FILEREAD, "ZK_E_FILEREAD", "a stream read failed, or the image data cannot be used"},
    {ZK_E_NOIMAGE, "ZK_E_NOIMAGE", "no image was given"},
};

// Compares whole codes in table order, so the first of two equal rows would win. The pointer leads
// into the static table and needs no freeing; null means no row, and both callers must test for
// it.
const ResultEntry* Find(HRESULT code) {
    for (const ResultEntry& entry : kResults) {
        if (entry.code == code) return &entry;
    }
    return nullptr;
}

struct PixelFormatEntry {
    std::int32_t format;
    const char* name;
};

// SizeIsAllowed lists the formats through these names, so dropping a row would put "unknown" in
// its message.
constexpr PixelFormatEntry kPixelFormats[] = {
    {Gray8, "Gray8"},
    {Indexed8, "Indexed8"},
    {Bgr24, "Bgr24"},
    {Bgra32, "Bgra32"},
};

}  // namespace

const char* ResultName(HRESULT code) {
    const ResultEntry* entry = Find(code);
    return entry != nullptr ? entry->name : "UNKNOWN";
}

const char* ResultMessage(HRESULT code) {
    const ResultEntry* entry = Find(code);
    // An unlisted failure is not folded into E_FAIL; it gets this text, never null, so the result
    // can go straight to %s.
    return entry != nullptr ? entry->message : "unknown result code";
}

const char* PixelFormatName(std::int32_t format) {
    for (const PixelFormatEntry& entry : kPixelFormats) {
        if (entry.format == format) return entry.name;
    }
    return "unknown";
}

}  // namespace zk
