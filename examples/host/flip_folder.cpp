// flip_folder DIR: turns every TGA picture in DIR and its subfolders upside
// down, in place, through the TGA module alone. Each file is loaded, flipped
// and saved to a temporary file beside it, which replaces it only once it is
// whole, so a file that fails keeps its bytes. Written from docs/hosts.md.
//
//   flip_folder DIR [MODULE_DIR]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "zk/filter.h"
#include "zkcore/error.h"
#include "zkcore/file_stream.h"
#include "zkcore/module_loader.h"
#include "zkcore/result.h"

#ifndef ZK_MODULE_DIR
#define ZK_MODULE_DIR "."
#endif

namespace {

namespace fs = std::filesystem;

// The file at hand, for the error sink to name.
struct CurrentFile {
    std::string path;
};

void PrintMessage(const char* message, void* context) {
    const std::string& path = static_cast<const CurrentFile*>(context)->path;
    if (path.empty()) {
        std::fprintf(stderr, "flip_folder: %s\n", message);
    } else {
        std::fprintf(stderr, "flip_folder: %s: %s\n", path.c_str(), message);
    }
}

bool Fail(const std::string& file, const char* what, HRESULT result) {
    std::fprintf(stderr, "flip_folder: %s: %s (%s 0x%08X)\n", file.c_str(), what,
                 zk::ResultName(result), static_cast<unsigned>(result));
    return false;
}

// The first image filter of `module` that offers "*.tga", with one reference
// for the caller, and the extensions of all its masks ("*.tga" gives ".tga").
zk_Flt2d* FindTgaFilter(const zk::Module& module, std::vector<std::string>& extensions) {
    for (std::int32_t i = 0; i < module.ClassCount(); ++i) {
        const ClassInfo& info = module.ClassList()[i];
        if (!IsEqualGUID(info.kindId, GUID_Flt2dKind)) continue;
        void* object = nullptr;
        if (ZK_FAILED(CreateInterface(info.classId, &object)) || object == nullptr) continue;
        auto* unknown = static_cast<jxUnknown*>(object);
        void* asFilter = nullptr;
        const HRESULT result = unknown->QueryInterface(GUID_Flt2dKind, &asFilter);
        unknown->Release();
        if (ZK_FAILED(result) || asFilter == nullptr) continue;
        auto* filter = static_cast<zk_Flt2d*>(asFilter);
        bool offersTga = false;
        std::vector<std::string> found;
        for (std::int32_t m = 0; const char16_t* mask = filter->GetFileMask(m); ++m) {
            const std::u16string text = mask;
            offersTga = offersTga || text == u"*.tga";
            // The masks are "*." and ASCII letters; anything else is passed over.
            if (text.size() < 3 || text.compare(0, 2, u"*.") != 0) continue;
            std::string extension = ".";
            for (std::size_t c = 2; c < text.size() && text[c] < 0x80; ++c)
                extension += static_cast<char>(text[c]);
            if (extension.size() == text.size() - 1) found.push_back(extension);
        }
        if (offersTga) {
            extensions = found;
            return filter;
        }
        filter->Release();
    }
    return nullptr;
}

// Loads `path` into `image`, flips it and puts it back through a temporary
// file beside it. False, with the reason told, when the file is left as it was.
bool FlipFile(zk_Flt2d& filter, zk_Image& image, CurrentFile& current, const fs::path& path) {
    current.path = path.string();
    std::string error;
    zk::FileStream* in = zk::FileStream::Open(current.path, zk::FileStream::Mode::Read, error);
    if (in == nullptr) return std::fprintf(stderr, "flip_folder: %s\n", error.c_str()), false;
    zk_Image* slot = &image;  // an image of ours: Load fills it and leaves the pointer alone
    HRESULT result = filter.Load(in, &slot, 0);
    in->Release();
    if (ZK_FAILED(result)) return Fail(current.path, "cannot load", result);
    result = image.FlipVertical();
    if (ZK_FAILED(result)) return Fail(current.path, "cannot flip", result);

    // A name of our own beside the file, never one that is there already.
    fs::path temporary = path;
    temporary += ".flipping";
    std::error_code code;
    if (fs::exists(fs::symlink_status(temporary, code)))
        return Fail(current.path, "a file of the temporary name is in the way", E_FAIL);
    zk::FileStream* out =
        zk::FileStream::Open(temporary.string(), zk::FileStream::Mode::Write, error);
    if (out == nullptr) return std::fprintf(stderr, "flip_folder: %s\n", error.c_str()), false;
    result = filter.Save(out, &image, 0);
    const bool closed = out->Close();
    out->Release();
    // The picture keeps the permissions it had.
    fs::permissions(temporary, fs::status(path, code).permissions(), code);
    if (ZK_FAILED(result) || !closed) {
        fs::remove(temporary, code);
        return Fail(current.path, ZK_FAILED(result) ? "cannot save" : "cannot write",
                    ZK_FAILED(result) ? result : E_FAIL);
    }
    fs::rename(temporary, path, code);
    if (code) {
        fs::remove(temporary, code);
        return Fail(current.path, "cannot replace it", E_FAIL);
    }
    std::printf("%s: %d x %d %s, flipped\n", current.path.c_str(), image.width, image.height,
                zk::PixelFormatName(image.format));
    return true;
}

// The regular files below `folder` whose extension is one of `extensions`,
// sorted; links are not followed. False when the folder cannot be walked.
bool FindPictures(const fs::path& folder, const std::vector<std::string>& extensions,
                  std::vector<fs::path>& pictures) {
    std::error_code code;
    fs::recursive_directory_iterator walk(folder, code);
    for (; !code && walk != fs::recursive_directory_iterator(); walk.increment(code)) {
        if (!walk->is_regular_file(code) || walk->is_symlink(code)) continue;
        const std::string extension = walk->path().extension().string();
        if (std::find(extensions.begin(), extensions.end(), extension) != extensions.end())
            pictures.push_back(walk->path());
    }
    std::sort(pictures.begin(), pictures.end());
    return !code;
}

int Run(CurrentFile& current, const fs::path& folder, const std::string& moduleDir) {
    std::string error;
    zk::Module* module = zk::Module::Load(moduleDir + "/tga.zkm", error);
    if (module == nullptr) return std::fprintf(stderr, "flip_folder: %s\n", error.c_str()), 1;

    int status = 1;
    std::vector<std::string> extensions;
    zk_Flt2d* filter = FindTgaFilter(*module, extensions);
    void* object = nullptr;
    std::vector<fs::path> pictures;
    if (filter == nullptr) {
        std::fprintf(stderr, "flip_folder: %s offers no filter for *.tga\n", module->Path());
    } else if (ZK_FAILED(CreateInterface(CLSID_Image, &object)) || object == nullptr) {
        std::fprintf(stderr, "flip_folder: no memory for an image\n");
    } else if (!FindPictures(folder, extensions, pictures)) {
        std::fprintf(stderr, "flip_folder: %s: cannot walk the folder\n", folder.string().c_str());
    } else {
        // One image for every file: one of the same format and size keeps its rows.
        auto* image = static_cast<zk_Image*>(object);
        std::size_t failed = 0;
        for (const fs::path& picture : pictures) {
            if (!FlipFile(*filter, *image, current, picture)) ++failed;
        }
        current.path.clear();
        std::printf("%zu flipped, %zu failed\n", pictures.size() - failed, failed);
        status = failed == 0 ? 0 : 1;
    }
    if (object != nullptr) static_cast<zk_Image*>(object)->Release();
    if (filter != nullptr) filter->Release();
    if (!zk::Module::Close(module)) {
        std::fprintf(stderr, "flip_folder: tga.zkm still has live objects\n");
        status = 1;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: flip_folder DIR [MODULE_DIR]\n");
        return 2;
    }
    CurrentFile current;
    zk::SetErrorSink(PrintMessage, &current);
    const int status = Run(current, argv[1], argc == 3 ? argv[2] : ZK_MODULE_DIR);
    zk::SetErrorSink(nullptr, nullptr);
    return status;
}
