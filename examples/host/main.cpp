// A host of its own: loads the TGA module, lists the classes it offers, and
// prints a TGA file's size and pixel format. It uses only the installed
// headers and libzkcore.
//
//   zk_host_example FILE.tga [MODULE_DIR]
#include <cstdint>
#include <cstdio>
#include <string>

#include "zk/filter.h"
#include "zkcore/file_stream.h"
#include "zkcore/module_loader.h"
#include "zkcore/result.h"

#ifndef ZK_EXAMPLE_MODULE_DIR
// Used only when the build defines no folder; an argument on the command line overrides both.
#define ZK_EXAMPLE_MODULE_DIR "."
#endif

// Exits with 0 once the picture is described, 1 when a step fails and 2 for a wrong number of
// arguments.
int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s FILE.tga [MODULE_DIR]\n", argv[0]);
        return 2;
    }
    const std::string moduleDir = argc == 3 ? argv[2] : ZK_EXAMPLE_MODULE_DIR;
    std::string error;
    zk::Module* module = zk::Module::Load(moduleDir + "/tga.zkm", error);
    if (module == nullptr) return std::fprintf(stderr, "%s\n", error.c_str()), 1;

    // Each class the module declared; the first image filter reads the file.
    const ClassInfo* filterClass = nullptr;
    // The loop runs to the end even after a filter is found, so that every class is listed. The
    // pointer kept refers into the module's own list, so the module has to stay loaded while it is
    // used.
    for (std::int32_t i = 0; i < module->ClassCount(); ++i) {
        const ClassInfo& info = module->ClassList()[i];
        std::printf("class %d: %s\n", i, info.description);
        if (filterClass == nullptr && IsEqualGUID(info.kindId, GUID_Flt2dKind)) filterClass = &info;
    }
    void* object = nullptr;
    void* filterObject = nullptr;
    if (filterClass == nullptr || ZK_FAILED(CreateInterface(filterClass->classId, &object)) ||
        object == nullptr) {
        return std::fprintf(stderr, "%s offers no image filter\n", module->Path()), 1;
    }
    // The result is judged by the pointer, which starts null. The filter holds its own reference,
    // so the one from CreateInterface can go at once.
    static_cast<jxUnknown*>(object)->QueryInterface(GUID_Flt2dKind, &filterObject);
    static_cast<jxUnknown*>(object)->Release();
    auto* filter = static_cast<zk_Flt2d*>(filterObject);
    if (filter == nullptr) return std::fprintf(stderr, "the class is not an image filter\n"), 1;

    int status = 1;
    // Load is handed a null image and supplies one, which this function then releases.
    zk_Image* image = nullptr;
    zk::FileStream* stream = zk::FileStream::Open(argv[1], zk::FileStream::Mode::Read, error);
    if (stream == nullptr) {
        std::fprintf(stderr, "%s\n", error.c_str());
    } else if (const HRESULT result = filter->Load(stream, &image, 0); ZK_FAILED(result)) {
        std::fprintf(stderr, "%s: cannot load (0x%08X)\n", argv[1], static_cast<unsigned>(result));
    } else {
        std::printf("%s: %d x %d, %s\n", argv[1], image->width, image->height,
                    zk::PixelFormatName(image->format));
        status = 0;
    }
    // Either pointer can be null after a failure. Objects go before the module is closed, because
    // the filter's code lives in it and its Release must still be callable.
    if (image != nullptr) image->Release();
    if (stream != nullptr) stream->Release();
    filter->Release();
    zk::Module::Close(module);
    return status;
}
