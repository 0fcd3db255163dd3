# The installed tree (`cmake --install`), and the files that let another
# build adopt it: a CMake package (find_package(zk)) and a pkg-config file.
#
#   bin/zkimg
#   include/zk/*.h, include/zkcore/*.h
#   lib/libzkcore.so -> libzkcore.so.MAJOR -> libzkcore.so.MAJOR.MINOR.PATCH
#   lib/zk/modules/tga.zkm
#   lib/cmake/zk/zk{Config,ConfigVersion,Targets}.cmake
#   lib/pkgconfig/zk.pc
#   share/man/man1/zkimg.1.gz
#   share/bash-completion/completions/zkimg, share/zsh/site-functions/_zkimg
include(CMakePackageConfigHelpers)

set(ZK_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/zk)
set(ZK_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS zk_host zkcore EXPORT zkTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/host/zk ${PROJECT_SOURCE_DIR}/core/include/zkcore
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")
install(TARGETS tga_module LIBRARY DESTINATION ${ZK_INSTALL_MODULEDIR})

if(TARGET zkimg)
  install(TARGETS zkimg RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Manual pages are installed compressed, as man and the packaging rules expect.
  set(ZK_MAN_PAGE ${PROJECT_BINARY_DIR}/man/zkimg.1)
  configure_file(${PROJECT_SOURCE_DIR}/cli/zkimg.1.in ${ZK_MAN_PAGE} @ONLY)
  find_program(ZK_GZIP gzip)
  if(ZK_GZIP)
    set(ZK_MAN_PAGE_GZ ${PROJECT_BINARY_DIR}/man/zkimg.1.gz)
    add_custom_command(OUTPUT ${ZK_MAN_PAGE_GZ}
      COMMAND ${ZK_GZIP} -9nc ${ZK_MAN_PAGE} > ${ZK_MAN_PAGE_GZ}
      DEPENDS ${ZK_MAN_PAGE} VERBATIM)
    add_custom_target(zkimg_man_page ALL DEPENDS ${ZK_MAN_PAGE_GZ})
    install(FILES ${ZK_MAN_PAGE_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    install(FILES ${ZK_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
  # Shell completions, where bash-completion and zsh look for them.
  if(NOT WIN32)
    install(FILES ${PROJECT_SOURCE_DIR}/cli/completions/zkimg.bash
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME zkimg)
    install(FILES ${PROJECT_SOURCE_DIR}/cli/completions/_zkimg
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/zsh/site-functions)
  endif()
endif()

# The CMake package: zk::host, zk::core and zk_MODULE_DIR, all relative to
# where the package was unpacked, so an installed tree can be moved whole.
install(EXPORT zkTargets NAMESPACE zk:: DESTINATION ${ZK_INSTALL_CMAKEDIR} FILE zkTargets.cmake)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/zkConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/zkConfig.cmake
  INSTALL_DESTINATION ${ZK_INSTALL_CMAKEDIR}
  PATH_VARS ZK_INSTALL_MODULEDIR)
# Semantic versioning: while the major version is 0 a minor release may break
# callers, so only the same minor version is compatible; from 1.0 on, any
# later version of the same major one is.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(ZK_VERSION_COMPATIBILITY SameMinorVersion)
else()
  set(ZK_VERSION_COMPATIBILITY SameMajorVersion)
endif()
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/zkConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY ${ZK_VERSION_COMPATIBILITY})
install(FILES ${PROJECT_BINARY_DIR}/package/zkConfig.cmake
              ${PROJECT_BINARY_DIR}/package/zkConfigVersion.cmake
        DESTINATION ${ZK_INSTALL_CMAKEDIR})

# The pkg-config file finds the tree from its own place as well.
file(RELATIVE_PATH ZK_PC_TO_PREFIX ${CMAKE_INSTALL_PREFIX}/${ZK_INSTALL_PKGCONFIGDIR}
     ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" ZK_PC_TO_PREFIX "${ZK_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/zk.pc.in ${PROJECT_BINARY_DIR}/package/zk.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/zk.pc DESTINATION ${ZK_INSTALL_PKGCONFIGDIR})
