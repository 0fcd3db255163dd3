// The Windows Imaging Component's PNG codec. COM is started on the calling
// thread for each call (in the multithreaded apartment, unless the thread
// already chose another).
#include "codecs/png/wic_png.h"

#include <wincodec.h>
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace zkimg::wic {
namespace {

// Holds one COM reference and releases it.
template <typename T>
class ComRef {
public:
    ComRef() = default;
    ~ComRef() {
        // Stays null when the call that should have filled it failed, so early returns need no
        // cleanup of their own.
        if (object_ != nullptr) object_->Release();
    }
    // A copy would release the same reference twice.
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    // For calls that hand back a new reference. It does not release one already held, so it is
    // meant for an empty ComRef.
    T** Out() { return &object_; }
    T* operator->() const { return object_; }
    T* Get() const { return object_; }

private:
    T* object_ = nullptr;
};

// Must be declared before any ComRef in a function: locals are destroyed in reverse, so every
// interface is released before COM shuts down on the thread.
class ComScope {
public:
    // Success includes S_FALSE, when COM was already started here, and that too needs its
    // CoUninitialize. A thread in another apartment mode makes the call fail; COM is then usable
    // but not ours to end.
    ComScope() : started_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
    ~ComScope() {
        if (started_) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    bool started_;
};

// Returns true on failure, so steps can be chained with || and the chain stops at the first one
// that fails. `step` completes the sentence in the message; on success the message is left as it
// was.
bool Failed(HRESULT result, const char* step, std::string& message) {
    if (SUCCEEDED(result)) return false;
    char text[128];
    std::snprintf(text, sizeof text, "the Windows PNG codec failed to %s (0x%08lX)", step,
                  static_cast<unsigned long>(result));
    message = text;
    return true;
}

bool IsGrey(const WICPixelFormatGUID& format) {
    for (const GUID& grey :
         {GUID_WICPixelFormatBlackWhite, GUID_WICPixelFormat2bppGray, GUID_WICPixelFormat4bppGray,
          GUID_WICPixelFormat8bppGray, GUID_WICPixelFormat16bppGray}) {
        if (IsEqualGUID(format, grey)) return true;
    }
    return false;
}

bool IsIndexed(const WICPixelFormatGUID& format) {
    for (const GUID& indexed : {GUID_WICPixelFormat1bppIndexed, GUID_WICPixelFormat2bppIndexed,
                                GUID_WICPixelFormat4bppIndexed, GUID_WICPixelFormat8bppIndexed}) {
        if (IsEqualGUID(format, indexed)) return true;
    }
    return false;
}

// Whether the frame's pixels can be transparent: a palette with alpha, or a
// format with an alpha channel.
bool HasTransparency(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame,
                     const WICPixelFormatGUID& format) {
    // An indexed format says nothing about alpha itself; the answer lies in the frame's palette. A
    // query that fails counts as opaque, here and below.
    if (IsIndexed(format)) {
        ComRef<IWICPalette> palette;
        BOOL alpha = FALSE;
        return SUCCEEDED(factory->CreatePalette(palette.Out())) &&
               SUCCEEDED(frame->CopyPalette(palette.Get())) &&
               SUCCEEDED(palette->HasAlpha(&alpha)) && alpha;
    }
    ComRef<IWICComponentInfo> component;
    if (FAILED(factory->CreateComponentInfo(format, component.Out()))) return false;
    ComRef<IWICPixelFormatInfo2> info;
    BOOL transparency = FALSE;
    // SupportsTransparency belongs to the newer IWICPixelFormatInfo2, so the general component has
    // to be asked for that interface first.
    return SUCCEEDED(component->QueryInterface(IID_IWICPixelFormatInfo2,
                                               reinterpret_cast<void**>(info.Out()))) &&
           SUCCEEDED(info->SupportsTransparency(&transparency)) && transparency;
}

// One row of 32-bit BGRA as `pixels`: grey from its blue (a grey source has
// three equal channels), colour without its alpha, or as it is.
void PackRow(const std::uint8_t* bgra, std::uint32_t width, Pixels pixels, std::uint8_t* out) {
    for (std::uint32_t x = 0; x < width; ++x) {
        // Widened before use as an offset, so the product is not limited to 32 bits.
        const std::uint8_t* in = bgra + 4 * static_cast<std::size_t>(x);
        switch (pixels) {
        case Pixels::Gray8: out[x] = in[0]; break;
        case Pixels::Bgr24:
            out[3 * x] = in[0];
            out[3 * x + 1] = in[1];
            out[3 * x + 2] = in[2];
            break;
        case Pixels::Bgra32: std::memcpy(out + 4 * static_cast<std::size_t>(x), in, 4); break;
        }
    }
}

// The 8-bit layouts named by Pixels in the codec's own terms; EncodePng asks for one of these and
// checks that it got it.
const GUID& FormatOf(Pixels pixels) {
    switch (pixels) {
    case Pixels::Gray8: return GUID_WICPixelFormat8bppGray;
    case Pixels::Bgr24: return GUID_WICPixelFormat24bppBGR;
    default: return GUID_WICPixelFormat32bppBGRA;
    }
}

std::uint32_t BytesOf(Pixels pixels) {
    return pixels == Pixels::Gray8 ? 1 : pixels == Pixels::Bgr24 ? 3 : 4;
}

// The codec's factory, on a thread where COM has started.
bool MakeFactory(ComRef<IWICImagingFactory>& factory, std::string& message) {
    return !Failed(
        CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                         IID_IWICImagingFactory, reinterpret_cast<void**>(factory.Out())),
        "start", message);
}

}  // namespace

bool DecodePng(const std::uint8_t* data, std::size_t size, RowTarget* target, std::uint32_t& width,
               std::uint32_t& height, std::string& message) {
    // First of the locals, so it outlives all the interfaces below.
    const ComScope com;
    // The stream takes its length as a DWORD; a larger size would be cut short by the cast.
    if (size > MAXDWORD) {
        message = "the file is too large for the Windows PNG codec";
        return false;
    }
    ComRef<IWICImagingFactory> factory;
    if (!MakeFactory(factory, message)) return false;
    ComRef<IWICStream> stream;
    // The stream reads the caller's bytes in place, so `data` has to stay valid until the decoder
    // and frame are released, which happens before this returns.
    if (Failed(factory->CreateStream(stream.Out()), "make a stream", message) ||
        Failed(stream->InitializeFromMemory(const_cast<BYTE*>(data), static_cast<DWORD>(size)),
               "read the file", message))
        return false;
    ComRef<IWICBitmapDecoder> decoder;
    if (Failed(factory->CreateDecoder(GUID_ContainerFormatPng, nullptr, decoder.Out()),
               "make a decoder", message) ||
        Failed(decoder->Initialize(stream.Get(), WICDecodeMetadataCacheOnDemand),
               "read the PNG header", message))
        return false;
    ComRef<IWICBitmapFrameDecode> frame;
    UINT frameWidth = 0;
    UINT frameHeight = 0;
    if (Failed(decoder->GetFrame(0, frame.Out()), "read the image", message) ||
        Failed(frame->GetSize(&frameWidth, &frameHeight), "read the size", message))
        return false;
    // Set before anything about pixels is asked, so a call for the size alone ends here, and a
    // later failure still leaves the size filled in.
    width = frameWidth;
    height = frameHeight;
    if (target == nullptr) return true;

    WICPixelFormatGUID format{};
    if (Failed(frame->GetPixelFormat(&format), "read the pixel format", message)) return false;
    // Grey is tested first, so a grey format is never asked about transparency. A palette image
    // becomes Bgra32 or Bgr24 by its palette, even if all its colours are grey.
    const Pixels pixels = IsGrey(format)                                        ? Pixels::Gray8
                          : HasTransparency(factory.Get(), frame.Get(), format) ? Pixels::Bgra32
                                                                                : Pixels::Bgr24;
    // Every source converts to 32-bit BGRA, on Windows and under Wine alike;
    // grey and opaque colour are then packed from it here.
    ComRef<IWICBitmapSource> converted;
    // This only sets up the conversion; pixels are decoded as CopyPixels asks for them, so damaged
    // image data may first show up in the loop below.
    if (Failed(WICConvertBitmapSource(GUID_WICPixelFormat32bppBGRA, frame.Get(), converted.Out()),
               "convert the pixels", message))
        return false;
    std::uint32_t stride = 0;
    // The target is asked only once a converter exists. It chooses the stride, which may be larger
    // than the packed row.
    std::uint8_t* rows = target->Prepare(width, height, pixels, stride);
    if (rows == nullptr) {
        // An empty message is how the caller tells a target that stopped from a codec that failed.
        message.clear();
        return false;
    }
    // One row of BGRA is all that is held besides the target's block, since rows are pulled and
    // packed one by one.
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(width) * 4);
    const UINT bgraBytes = width * 4;
    for (std::uint32_t y = 0; y < height; ++y) {
        const WICRect line{0, static_cast<INT>(y), static_cast<INT>(width), 1};
        if (Failed(converted->CopyPixels(&line, bgraBytes, bgraBytes, bgra.data()),
                   "decode the pixels", message))
            return false;
        PackRow(bgra.data(), width, pixels, rows + static_cast<std::size_t>(y) * stride);
    }
    return true;
}

bool EncodePng(std::uint32_t width, std::uint32_t height, Pixels pixels, RowSource& source,
               std::vector<std::uint8_t>& file, std::string& message) {
    const ComScope com;
    ComRef<IWICImagingFactory> factory;
    if (!MakeFactory(factory, message)) return false;
    ComRef<IStream> memory;
    // TRUE makes the stream own its memory block and free it on its last release, so the block is
    // never freed here and has to be copied out while `memory` lives.
    if (Failed(CreateStreamOnHGlobal(nullptr, TRUE, memory.Out()), "make a stream", message))
        return false;
    ComRef<IWICBitmapEncoder> encoder;
    if (Failed(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.Out()),
               "make an encoder", message) ||
        Failed(encoder->Initialize(memory.Get(), WICBitmapEncoderNoCache), "begin the file",
               message))
        return false;
    ComRef<IWICBitmapFrameEncode> frame;
    if (Failed(encoder->CreateNewFrame(frame.Out(), nullptr), "begin the image", message) ||
        Failed(frame->Initialize(nullptr), "begin the image", message) ||
        Failed(frame->SetSize(width, height), "set the size", message))
        return false;
    // SetPixelFormat takes this by pointer and overwrites it with the nearest format the encoder
    // supports, so success alone does not mean the request was met.
    WICPixelFormatGUID format = FormatOf(pixels);
    if (Failed(frame->SetPixelFormat(&format), "set the pixel format", message)) return false;
    // Going on with a substitute would misread the rows: three-byte pixels taken as four-byte
    // ones, for example.
    if (!IsEqualGUID(format, FormatOf(pixels))) {
        message = "the Windows PNG codec does not take this pixel format";
        return false;
    }
    // Rows are packed without padding: 5 pixels of Bgr24 make 15 bytes. Each pointer from the
    // source must cover that many.
    const UINT rowBytes = width * BytesOf(pixels);
    // WritePixels continues after the lines already written, so the rows have to go in from top to
    // bottom.
    for (std::uint32_t y = 0; y < height; ++y) {
        if (Failed(frame->WritePixels(1, rowBytes, rowBytes, const_cast<BYTE*>(source.Row(y))),
                   "encode the pixels", message))
            return false;
    }
    // The frame has to be committed before its encoder; the file is complete only after both.
    if (Failed(frame->Commit(), "finish the image", message) ||
        Failed(encoder->Commit(), "finish the file", message))
        return false;
    // Borrowed from the stream, not owned.
    HGLOBAL block = nullptr;
    if (Failed(GetHGlobalFromStream(memory.Get(), &block), "hand over the file", message))
        return false;
    // The length comes from the stream because the memory block may be larger than what was
    // written to it.
    STATSTG facts{};
    if (Failed(memory->Stat(&facts, STATFLAG_NONAME), "measure the file", message)) return false;
    const auto* bytes = static_cast<const std::uint8_t*>(GlobalLock(block));
    if (bytes == nullptr) {
        message = "the encoded file cannot be reached";
        return false;
    }
    // Replaces whatever `file` held. Every failure returns before this, leaving it untouched.
    file.assign(bytes, bytes + facts.cbSize.QuadPart);
    // The pointer holds only while the block is locked, so the unlock follows the copy.
    GlobalUnlock(block);
    return true;
}

}  // namespace zkimg::wic
