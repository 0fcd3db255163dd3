# Shared by the two Windows toolchains: ZK_MINGW_TRIPLET names the compiler.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${ZK_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZK_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ZK_MINGW_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${ZK_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The C++ runtime is linked into each binary, so a folder of our DLLs and
# programs needs nothing from the compiler's installation.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -static)
# Programs built here run under Wine, with its prefix inside the build folder
# (made on first use) so that no run touches the user's own. wine_run.sh runs
# a program again only when Wine could not start it at all. The test suites
# keep one wineserver of that prefix for the whole run (wine_server.cmake).
find_program(ZK_WINE NAMES wine REQUIRED)
find_program(ZK_WINESERVER NAMES wineserver REQUIRED)
set(ZK_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_COMMAND} -E env WINEPREFIX=${ZK_WINE_PREFIX} WINEDEBUG=-all
    WINEDLLOVERRIDES=mscoree,mshtml= /bin/sh ${CMAKE_CURRENT_LIST_DIR}/wine_run.sh ${ZK_WINE})
