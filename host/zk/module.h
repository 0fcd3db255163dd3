// What a module exports: one entry point that answers messages, and the
// registration record of each class it offers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zk/api.h"

// Entry-point messages.
constexpr std::uint32_t EP_INFO = 0x100;       // answered with the module's information
constexpr std::uint32_t EP_CANUNLOAD = 0x101;  // 1 when no object of the module is alive
constexpr std::uint32_t EP_CLASSINFO = 0x102;  // fills the ClassInfo of class `index`

// The registration record of one class. The host owns the memory; the module
// fills it. The texts and the factory stay valid while the module is loaded.
struct ClassInfo {
    zk_GUID classId;
    zk_GUID kindId;
    const char* description;
    zk_Factory factory;
};
static_assert(offsetof(ClassInfo, classId) == 0);
static_assert(offsetof(ClassInfo, kindId) == 16);
static_assert(offsetof(ClassInfo, description) == 32);
static_assert(offsetof(ClassInfo, factory) == 32 + sizeof(void*));
static_assert(sizeof(ClassInfo) == 32 + 2 * sizeof(void*));

// Declares a module's entry point, the one function it exports:
//   ZK_MODULE_ENTRY std::int32_t zk_entrypoint(std::uint32_t, std::int32_t, ClassInfo*)
#if defined(_WIN32)
#define ZK_MODULE_ENTRY extern "C" __declspec(dllexport)
#else
#define ZK_MODULE_ENTRY extern "C" __attribute__((visibility("default")))
#endif

// The one function a module exports, by this name.
using zk_EntryPoint = std::int32_t (*)(std::uint32_t message, std::int32_t index, ClassInfo* info);
inline constexpr const char* kEntryPointName = "zk_entrypoint";
