// zk::Module and zk::FindModules: loading, registering, refusing to unload
// while objects live, files that are not modules, and the module search.
#include "zkcore/module_loader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core_test_helpers.h"
#include "fake_module/fake_module_ids.h"
#include "support/scratch_folder.h"

namespace {

std::string FakeModule(const char* variant) {
    return std::string(ZK_FAKE_MODULE_DIR) + "/fake_" + variant + ".zkm";
}

jxUnknown* Create(const zk_GUID& classId) {
    void* object = nullptr;
    CreateInterface(classId, &object);
    return static_cast<jxUnknown*>(object);
}

// Closes a module however the test ends, once nothing of it is alive.
struct CloseModule {
    void operator()(zk::Module* module) const { zk::Module::Close(module); }
};
using ModulePtr = std::unique_ptr<zk::Module, CloseModule>;

TEST(ModuleLoader, LoadRegistersEveryClassAndUnloadRemovesThem) {
    std::string error;
    ModulePtr module(zk::Module::Load(FakeModule("working"), error));
    ASSERT_TRUE(module) << error;
    EXPECT_EQ(module->Path(), FakeModule("working"));
    EXPECT_EQ(module->Info(), kFakeModuleInfo);
    // One copy of the list: elements of a temporary copy per line make g++
    // warn of bounds on 32-bit builds.
    const std::vector<ClassInfo> classes = module->Classes();
    ASSERT_EQ(classes.size(), 2u);
    EXPECT_TRUE(IsEqualGUID(classes[0].classId, CLSID_FakeFirst));
    EXPECT_TRUE(IsEqualGUID(classes[0].kindId, GUID_Flt2dKind));
    EXPECT_STREQ(classes[0].description, "fake first class");
    EXPECT_TRUE(IsEqualGUID(classes[1].classId, CLSID_FakeSecond));

    for (const zk_GUID* classId : {&CLSID_FakeFirst, &CLSID_FakeSecond}) {
        jxUnknown* object = Create(*classId);
        ASSERT_NE(object, nullptr);
        object->Release();
    }
    EXPECT_TRUE(module->Unload());
    EXPECT_TRUE(module->Classes().empty());
    EXPECT_EQ(Create(CLSID_FakeFirst), nullptr);
    EXPECT_EQ(Create(CLSID_FakeSecond), nullptr);
}

TEST(ModuleLoader, RefusesToUnloadWhileAnObjectOfTheModuleLives) {
    std::string error;
    zk::Module* module = zk::Module::Load(FakeModule("working"), error);
    ASSERT_NE(module, nullptr) << error;
    jxUnknown* object = Create(CLSID_FakeFirst);
    ASSERT_NE(object, nullptr);

    EXPECT_FALSE(module->CanUnload());
    EXPECT_FALSE(module->Unload());
    EXPECT_FALSE(zk::Module::Close(module));       // kept: the object's code is still needed
    jxUnknown* another = Create(CLSID_FakeFirst);  // the classes stay registered
    ASSERT_NE(another, nullptr);

    object->Release();
    another->Release();
    EXPECT_TRUE(module->CanUnload());
    EXPECT_TRUE(zk::Module::Close(module));
    EXPECT_EQ(Create(CLSID_FakeFirst), nullptr);
}

TEST(ModuleLoader, FilesThatAreNotModulesAreRefusedWithTheReason) {
    test::ScratchFolder folder;
    const std::string text = folder.File("notes.zkm");
    std::ofstream(text) << "this is not a shared library\n";
    struct Case {
        std::string path;
        std::string says;
    };
    const Case cases[] = {
        {folder.File("missing.zkm"), "cannot load " + folder.File("missing.zkm") + ": "},
        {text, "cannot load " + text + ": "},
        {FakeModule("no_entry"),
         FakeModule("no_entry") + " is not a module: it has no zk_entrypoint"},
        {FakeModule("endless"), FakeModule("endless") + " declares more than 1024 classes"},
        {"", "no file was named"},
        // A bare name is a file in the current folder, never a library found
        // on the system's search path.
        {"libc.so.6", "cannot load libc.so.6: "},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(zk::Module::Load(c.path, error), nullptr);
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
    // The dynamic loader's own reason is passed on.
    std::string error;
    zk::Module::Load(text, error);
    EXPECT_GT(error.size(), ("cannot load " + text + ": ").size()) << error;
    EXPECT_EQ(Create(CLSID_FakeEndless), nullptr);  // nothing of a refused module stays registered
}

TEST(ModuleLoader, TheSameModuleLoadedTwiceStaysUntilBothUnload) {
    std::string error;
    ModulePtr first(zk::Module::Load(FakeModule("working"), error));
    ModulePtr second(zk::Module::Load(FakeModule("working"), error));
    ASSERT_TRUE(first && second) << error;
    EXPECT_TRUE(first->Unload());
    jxUnknown* object = Create(CLSID_FakeFirst);
    ASSERT_NE(object, nullptr);
    object->Release();
    EXPECT_TRUE(second->Unload());
    EXPECT_EQ(Create(CLSID_FakeFirst), nullptr);
}

// On Windows the names reach the loader and the folder listing as UTF-16.
TEST(ModuleLoader, ModulesInFoldersNamedBeyondAsciiAreFoundAndLoaded) {
    test::ScratchFolder base;
    const auto asPath = [](const std::string& text) {
        return std::filesystem::path(std::u8string(text.begin(), text.end()));
    };
    const std::string folder = base.File("módulos ü");
    const std::u8string copyName = (asPath(folder) / asPath("fäke.zkm")).u8string();
    const std::string copy(copyName.begin(), copyName.end());
    std::filesystem::create_directory(asPath(folder));
    std::filesystem::copy_file(FakeModule("working"), asPath(copy));

    EXPECT_EQ(zk::FindModules({folder}), std::vector<std::string>{copy});
    std::string error;
    ModulePtr module(zk::Module::Load(copy, error));
    ASSERT_TRUE(module) << error;
    EXPECT_EQ(module->ClassCount(), 2);
}

TEST(FindModules, ListsModuleFilesFolderByFolderSortedByName) {
    test::ScratchFolder first;
    test::ScratchFolder second;
    for (const char* name : {"b.zkm", "a.zkm", "readme.txt", "c.zkm.bak"}) {
        std::ofstream(first.File(name)).close();
    }
    std::filesystem::create_directory(first.File("folder.zkm"));
    std::ofstream(second.File("0.zkm")).close();

    const std::vector<std::string> found =
        zk::FindModules({first.Path().string(), "", first.File("missing"), second.Path().string()});
    EXPECT_EQ(found, (std::vector<std::string>{first.File("a.zkm"), first.File("b.zkm"),
                                               second.File("0.zkm")}));
}

}  // namespace
